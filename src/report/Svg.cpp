// SPDX-License-Identifier: Apache-2.0
#include "Svg.h"

#include "ReportText.h"

#include <cmath>

namespace velmora::report {

// Works in whole tenths, so that everything after the rounding is integer arithmetic: 2.96 becomes
// 30 and is written as "3", 2.54 becomes 25 and is written as "2.5".
void AppendCoord(QByteArray &out, double v)
{
    const auto tenths = qint64(std::lround(v * 10));
    // Division drops the sign of -1 to -9 tenths: -4 / 10 is 0, so "-0.4" needs its minus from
    // here. At -12 the quotient -1 brings its own.
    if (tenths < 0 && tenths > -10)
        out.append('-');
    AppendNumber(out, tenths / 10);
    if (tenths % 10) {
        out.append('.');
        out.append(char('0' + std::abs(tenths % 10)));
    }
}

// Only the pointer to the name is kept, and the end tag reads it again, so the name must outlive
// the element.
Element::Element(QByteArray &out, const char *name)
    : m_out(out)
    , m_name(name)
{
    m_out.append('<').append(name);
}

Element::~Element()
{
    // Nothing was put inside, so the start tag closes itself.
    if (m_open) {
        m_out.append("/>");
    } else {
        m_out.append("</").append(m_name).append('>');
    }
}

Element &Element::at(const char *key, qint64 value)
{
    m_out.append(' ').append(key).append("=\"");
    AppendNumber(m_out, value);
    m_out.append('"');
    return *this;
}

Element &Element::at(const char *key, double value)
{
    m_out.append(' ').append(key).append("=\"");
    AppendCoord(m_out, value);
    m_out.append('"');
    return *this;
}

// Goes through the QString overload so that this text is escaped too.
Element &Element::at(const char *key, const char *value)
{
    return at(key, QString::fromUtf8(value));
}

Element &Element::at(const char *key, const QString &value)
{
    m_out.append(' ').append(key).append("=\"").append(HtmlEscaped(value)).append('"');
    return *this;
}

Element &Element::data(const char *key, qint64 value)
{
    m_out.append(" data-").append(key).append("=\"");
    AppendNumber(m_out, value);
    m_out.append('"');
    return *this;
}

Element &Element::data(const char *key, QByteArrayView value)
{
    return at((QByteArray("data-") + key).constData(), QString::fromLatin1(value));
}

Element &Element::text(const QString &text)
{
    inside().append(HtmlEscaped(text));
    return *this;
}

Element &Element::title(const QString &text)
{
    inside().append("<title>").append(HtmlEscaped(text)).append("</title>");
    return *this;
}

QByteArray &Element::inside()
{
    endStart();
    return m_out;
}

// Does nothing from the second call on, so text(), title() and inside() can be mixed freely.
// Attributes must come before the first of them, since at() does not look at m_open.
void Element::endStart()
{
    if (m_open) {
        m_out.append('>');
        m_open = false;
    }
}

} // namespace velmora::report
