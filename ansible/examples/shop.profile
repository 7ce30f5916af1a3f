# The counter printers of every shop.
model rx42
paper-width=57mm
cutter=on
