<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="app.name">
        <source>Quillmere</source>
        <translation>Quillmere</translation>
    </message>
</context>
</TS>
