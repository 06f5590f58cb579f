# add_nes_rom(<name> <source.s> [CONFIG <linker.cfg>])
# Assembles a 6502 program with ca65 and links it with ld65 into
# ${CMAKE_BINARY_DIR}/roms/<name>.nes; the target rom_<name> builds it.
find_program(CA65 ca65 REQUIRED)
find_program(LD65 ld65 REQUIRED)
set(LUMAVOX_ROM_DIR ${CMAKE_BINARY_DIR}/roms)
set(LUMAVOX_NROM_CFG ${CMAKE_CURRENT_LIST_DIR}/nrom.cfg)

function(add_nes_rom name source)
  cmake_parse_arguments(ROM "" "CONFIG" "" ${ARGN})
  if(NOT ROM_CONFIG)
    set(ROM_CONFIG ${LUMAVOX_NROM_CFG})
  endif()
  get_filename_component(src_dir ${source} DIRECTORY)
  set(obj ${LUMAVOX_ROM_DIR}/${name}.o)
  set(out ${LUMAVOX_ROM_DIR}/${name}.nes)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${LUMAVOX_ROM_DIR}
    COMMAND ${CA65} -I ${src_dir} -o ${obj} ${source}
    COMMAND ${LD65} -C ${ROM_CONFIG} -o ${out} ${obj}
    DEPENDS ${source} ${ROM_CONFIG}
    IMPLICIT_DEPENDS ASM ${source}
    COMMENT "Assembling ${name}.nes"
    VERBATIM)
  add_custom_target(rom_${name} ALL DEPENDS ${out})
endfunction()
