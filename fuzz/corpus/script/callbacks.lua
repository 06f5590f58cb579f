local n = 0
lumavox.onframe(function() n = n + 1 end)
lumavox.onexec(0xC00A, function(pc) lumavox.write(0x11, n) end)
lumavox.onread(0x10, 0x11, function(a, v) end)
