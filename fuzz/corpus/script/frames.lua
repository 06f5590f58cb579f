lumavox.frame()
print(lumavox.read(0x10))
