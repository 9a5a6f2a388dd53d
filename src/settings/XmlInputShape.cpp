/*
 * Scans the bytes once from one '<' to the next and keeps a running nesting depth, recording the
 * largest depth and attribute count met. Comments, CDATA sections, processing instructions and
 * declarations are jumped over, so text in them that looks like a tag is not counted. Nothing is
 * allocated and names are not matched.
 */
#include "settings/XmlInputShape.h"

#include <algorithm>

namespace {

// The index just past `terminator` at or after `from`, or the end of the text.
qsizetype skipPast(QByteArrayView xml, qsizetype from, QByteArrayView terminator)
{
    const qsizetype at = xml.indexOf(terminator, from);
    return at < 0 ? xml.size() : at + terminator.size();
}

} // namespace

XmlInputShape XmlInputShape::measure(QByteArrayView xml)
{
    XmlInputShape shape;
    int depth = 0;
    qsizetype i = 0;
    const qsizetype size = xml.size();
    while (i < size) {
        i = xml.indexOf('<', i);
        if (i < 0)
            break;
        const QByteArrayView rest = xml.sliced(i);
        if (rest.startsWith("<!--")) {
            // The search starts after the opening mark, so the dashes of "<!--" cannot double as
            // part of the terminator.
            i = skipPast(xml, i + 4, "-->");
            continue;
        }
        if (rest.startsWith("<![CDATA[")) {
            i = skipPast(xml, i + 9, "]]>");
            continue;
        }
        if (rest.startsWith("<?")) {
            i = skipPast(xml, i + 2, "?>");
            continue;
        }
        // Must come after the comment and CDATA tests, since both of those also begin with "<!".
        if (rest.startsWith("<!")) {
            // A document type declaration; its internal subset may hold '>'
            // inside brackets.
            int brackets = 0;
            for (++i; i < size; ++i) {
                const char c = xml[i];
                if (c == '[')
                    ++brackets;
                else if (c == ']')
                    brackets = std::max(0, brackets - 1);
                else if (c == '>' && brackets == 0)
                    break;
            }
            ++i;
            continue;
        }
        const bool closing = rest.startsWith("</");
        // A tag runs to the first '>' outside a quoted attribute value.
        int attributes = 0;
        char quote = 0;
        qsizetype j = i + 1;
        for (; j < size; ++j) {
            const char c = xml[j];
            // Inside quotes only the matching quote counts: <a b="x>y=z"> is one tag with one
            // attribute.
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '=') {
                ++attributes;
            } else if (c == '>') {
                break;
            }
        }
        const bool selfClosing = j < size && j > i + 1 && xml[j - 1] == '/';
        if (closing) {
            // Held at zero, so stray closing tags cannot push the depth negative and hide nesting
            // that follows.
            depth = std::max(0, depth - 1);
        } else {
            ++shape.elements;
            shape.attributesPerElement = std::max(shape.attributesPerElement, attributes);
            // A self-closing element reaches one level deeper without staying there:
            // <a><b/><c/></a> gives depth 2 and 3 elements. A tag cut off by the end of the text
            // counts as open.
            if (!selfClosing)
                shape.depth = std::max(shape.depth, ++depth);
            else
                shape.depth = std::max(shape.depth, depth + 1);
        }
        i = j + 1;
    }
    return shape;
}
