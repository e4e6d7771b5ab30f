<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context><name>BaseGraphicsApplication</name><message><source>Factory Default</source><translation>Werkseinstellung</translation></message></context>
<context><name>QObject</name><message><source>Unknown</source><translation>Unbekannt</translation></message></context>
<context><name>BaseGraphicsApplication</name><message><source>https://www.morvane.com/vorlen</source><translation>https://www.morvane.de/vorlen</translation></message></context>
</TS>
