#pragma once

#include <QByteArrayView>

// The shape of an XML text, measured in one linear pass before a parser sees
// it. The parsers in use spend quadratic time on many attributes of one
// element (QXmlStreamReader) and recurse once per nesting level (libplist), so
// outside input is measured and refused before it can stall or crash them.
// For well-formed XML the figures are exact; for anything else they are an
// upper bound good enough to refuse on.
struct XmlInputShape
{
    // The deepest element nesting.
    int depth = 0;
    // The most attributes (namespace declarations included) on one element.
    int attributesPerElement = 0;
    int elements = 0;

    static XmlInputShape measure(QByteArrayView xml);
};
