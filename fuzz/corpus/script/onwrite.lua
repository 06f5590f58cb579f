lumavox.onwrite(0x10, function(a, v) if v == 9 then lumavox.stop(2) end end)
