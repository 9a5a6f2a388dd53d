/*
 * Checks the depth, attribute and element counts that XmlInputShape::measure takes from raw bytes,
 * including malformed input, against a table of small documents.
 */
#include "settings/XmlInputShape.h"

#include <QByteArray>
#include <gtest/gtest.h>

TEST(XmlInputShape, CountsElementsDepthAndAttributesOutsideMarkupThatIsNotATag)
{
    // In "nested", a, b and c give depth 3, and the second b makes four elements and carries both
    // attributes. "unclosed" counts c although its tag never ends, and "stray closers" must not
    // push the depth below zero, or the final a would not reach 1.
    const struct {
        const char *label;
        QByteArray xml;
        int depth;
        int attributes;
        int elements;
    } cases[] = {
        {"empty", "", 0, 0, 0},
        {"nested", "<a><b><c/></b><b x='1' y=\"2\"></b></a>", 3, 2, 4},
        {"quoted markup", "<a v='>' w=\"=<b>=\" x='a\"b'/>", 1, 3, 1},
        {"declaration and instruction", "<?xml version=\"1.0\"?><?pi a=b c=d?><a/>", 1, 0, 1},
        {"comment", "<a><!-- <b x=1 y=2> <c> --></a>", 1, 0, 1},
        {"cdata", "<a><![CDATA[<b x=1><c>]]></a>", 1, 0, 1},
        {"internal subset", "<!DOCTYPE a [<!ENTITY e \"<b x=1>\"><!ELEMENT a ANY>]><a/>", 1, 0, 1},
        {"text with equals", "<a>x=1 y=2</a>", 1, 0, 1},
        {"unclosed", "<a><b><c", 3, 0, 3},
        {"stray closers", "</a></b><a/>", 1, 0, 1},
    };
    for (const auto &c : cases) {
        const XmlInputShape shape = XmlInputShape::measure(c.xml);
        EXPECT_EQ(shape.depth, c.depth) << c.label;
        EXPECT_EQ(shape.attributesPerElement, c.attributes) << c.label;
        EXPECT_EQ(shape.elements, c.elements) << c.label;
    }
}
