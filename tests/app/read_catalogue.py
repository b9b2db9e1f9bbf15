# Reads a deciphered catalogue from stdin as another program would: UTF-16LE text up to the first
# NUL, parsed with Python's own XML parser. Prints the text, then the root's tag, then one line
# per child: its tag and its attributes in document order.
import sys
import xml.etree.ElementTree as ET

data = sys.stdin.buffer.read()
text = data.decode("utf-16-le").split("\0")[0]
print(text)
root = ET.fromstring(text)
print(root.tag)
for child in root:
    print(child.tag + "".join("|%s=%s" % item for item in child.attrib.items()))
