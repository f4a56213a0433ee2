// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace velmora::report {

// One element of the page, written into `out` as it is built and closed when it goes out of
// scope: Element(out, "rect").at("x", 4).at("fill", "#08c").title(text);
class Element
{
public:
    Element(QByteArray &out, const char *name);
    ~Element();
    Element(const Element &) = delete;
    Element &operator=(const Element &) = delete;

    // An attribute; numbers with at most one decimal, enough for a screen. Text is escaped.
    Element &at(const char *key, qint64 value);
    Element &at(const char *key, int value) { return at(key, qint64(value)); }
    Element &at(const char *key, double value);
    Element &at(const char *key, const char *value);
    Element &at(const char *key, const QString &value);
    // A value for tests: data-key="value".
    Element &data(const char *key, qint64 value);
    Element &data(const char *key, QByteArrayView value);
    // The element's content, escaped; a title shows under the pointer.
    Element &text(const QString &text);
    Element &title(const QString &text);
    // Raw markup inside, for nested elements: the start tag is closed first.
    QByteArray &inside();

private:
    void endStart();

    QByteArray &m_out;
    const char *m_name;
    bool m_open = true; // the start tag still takes attributes
};

// A whole number or one with one decimal, appended.
void AppendCoord(QByteArray &out, double value);

} // namespace velmora::report
