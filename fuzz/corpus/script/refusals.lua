print(pcall(io.open, "x"))
print(load(string.dump(print)))
lumavox.frame(
