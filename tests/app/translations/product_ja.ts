<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context><name>BaseGraphicsApplication</name><message><source>Factory Default</source><translation>Japanese Default</translation></message></context>
</TS>
