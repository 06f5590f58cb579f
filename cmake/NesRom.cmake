# add_nes_rom(<name> <source.s> [CONFIG <linker.cfg>])
# Assembles a 6502 program with ca65 and links it with ld65 into
# ${CMAKE_BINARY_DIR}/roms/<name>.nes, with its labels in the debug file
# <name>.dbg beside it (which the emulator reads when it loads the ROM);
# the target rom_<name> builds it.
# A program finds its includes beside itself and in this folder (nes.inc,
# the header macro and register names that the test programs and the demo
# share).
find_program(CA65 ca65 REQUIRED)
find_program(LD65 ld65 REQUIRED)
set(LUMAVOX_ROM_DIR ${CMAKE_BINARY_DIR}/roms)
set(LUMAVOX_NROM_CFG ${CMAKE_CURRENT_LIST_DIR}/nrom.cfg)
set(LUMAVOX_ASM_INCLUDE_DIR ${CMAKE_CURRENT_LIST_DIR})

function(add_nes_rom name source)
  cmake_parse_arguments(ROM "" "CONFIG" "" ${ARGN})
  if(NOT ROM_CONFIG)
    set(ROM_CONFIG ${LUMAVOX_NROM_CFG})
  endif()
  get_filename_component(src_dir ${source} DIRECTORY)
  set(obj ${LUMAVOX_ROM_DIR}/${name}.o)
  set(dep ${LUMAVOX_ROM_DIR}/${name}.d)
  set(out ${LUMAVOX_ROM_DIR}/${name}.nes)
  set(dbg ${LUMAVOX_ROM_DIR}/${name}.dbg)
  # ca65 writes the files the program includes, nested ones too, into a
  # make-style dependency file; the build reads it, so a changed .inc
  # assembles every program that includes it again.
  add_custom_command(
    OUTPUT ${obj} ${dep}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${LUMAVOX_ROM_DIR}
    COMMAND ${CA65} -g -I ${src_dir} -I ${LUMAVOX_ASM_INCLUDE_DIR} --create-dep ${dep} -o ${obj} ${source}
    DEPENDS ${source}
    DEPFILE ${dep}
    COMMENT "Assembling ${name}.s"
    VERBATIM)
  add_custom_command(
    OUTPUT ${out} ${dbg}
    COMMAND ${LD65} -C ${ROM_CONFIG} --dbgfile ${dbg} -o ${out} ${obj}
    DEPENDS ${obj} ${ROM_CONFIG}
    COMMENT "Linking ${name}.nes"
    VERBATIM)
  add_custom_target(rom_${name} ALL DEPENDS ${out})
endfunction()
