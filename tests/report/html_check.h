// Reads an HTML report as XML and gathers what the tests look at: whether it parses,
// any element or attribute outside the small set a self-contained page of charts and
// tables needs (anything that could fetch or run something), the style sheet, the
// text, and the rows of each table by the table's class.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <vector>

namespace htmltest {

struct Table {
    QString cls;
    std::vector<QStringList> rows;  // each row's cell texts (th and td)
    // The text of the summary of the details element the table is in (a well's
    // values: "WSN 12 ..."); empty outside one.
    QString summary;
};

struct Page {
    bool wellFormed = false;
    QString error;
    QStringList unexpected;  // elements and attributes outside the allowed set
    QString style;           // the text of the style element(s)
    QString text;            // all character data outside style, joined by blanks
    std::vector<Table> tables;
    QMap<QString, int> elements;  // element name -> count
    QMap<QString, int> classes;   // class attribute value -> count of elements
    int detailsOpen = 0;          // details elements that start open
};

inline Page ReadPage(const QByteArray& html) {
    // The elements and attributes a page of tables and inline SVG charts needs; none
    // of them loads or runs anything.
    static const QSet<QString> elements = {
        "html", "head", "meta", "title", "style", "body", "h1", "h2", "h3", "table", "tr", "th",
        "td", "ul", "li", "p", "section", "details", "summary", "span", "svg", "rect", "text",
        "line"};
    static const QSet<QString> attributes = {
        "lang", "charset", "name", "content", "class", "id", "role", "width", "height",
        "viewBox", "x", "y", "x1", "y1", "x2", "y2", "fill", "text-anchor", "colspan"};
    Page page;
    QXmlStreamReader xml(html);
    std::vector<int> openTables;  // indexes into page.tables
    QString cell;
    bool inCell = false, inStyle = false, inSummary = false;
    QStringList detailsSummaries;  // one per open details element
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
            case QXmlStreamReader::StartElement: {
                const QString name = xml.name().toString();
                ++page.elements[name];
                if (!elements.contains(name)) page.unexpected << "element " + name;
                for (const QXmlStreamAttribute& a : xml.attributes()) {
                    const QString an = a.qualifiedName().toString();
                    if (!attributes.contains(an)) page.unexpected << "attribute " + an;
                    if (an == "class") ++page.classes[a.value().toString()];
                }
                if (name == "details" && xml.attributes().hasAttribute("open")) ++page.detailsOpen;
                if (name == "style") inStyle = true;
                if (name == "details") detailsSummaries << QString();
                if (name == "summary") inSummary = true;
                if (name == "table") {
                    page.tables.push_back({xml.attributes().value("class").toString(), {},
                                           detailsSummaries.isEmpty() ? QString()
                                                                      : detailsSummaries.back()});
                    openTables.push_back(static_cast<int>(page.tables.size()) - 1);
                }
                if (name == "tr" && !openTables.empty())
                    page.tables[static_cast<std::size_t>(openTables.back())].rows.emplace_back();
                if (name == "td" || name == "th") {
                    inCell = true;
                    cell.clear();
                }
                break;
            }
            case QXmlStreamReader::EndElement: {
                const QString name = xml.name().toString();
                if (name == "style") inStyle = false;
                if (name == "summary") inSummary = false;
                if (name == "details" && !detailsSummaries.isEmpty()) detailsSummaries.removeLast();
                if (name == "table" && !openTables.empty()) openTables.pop_back();
                if ((name == "td" || name == "th") && !openTables.empty()) {
                    auto& rows = page.tables[static_cast<std::size_t>(openTables.back())].rows;
                    if (!rows.empty()) rows.back() << cell;
                    inCell = false;
                }
                break;
            }
            case QXmlStreamReader::Characters:
                if (inStyle) {
                    page.style += xml.text();
                } else {
                    page.text += xml.text();
                    page.text += ' ';
                    if (inCell) cell += xml.text();
                    if (inSummary && !detailsSummaries.isEmpty()) detailsSummaries.back() += xml.text();
                }
                break;
            case QXmlStreamReader::ProcessingInstruction:
            case QXmlStreamReader::EntityReference:
                page.unexpected << "token " + xml.tokenString();
                break;
            default:
                break;
        }
    }
    page.wellFormed = !xml.hasError();
    page.error = xml.errorString();
    return page;
}

// The rows of the first table with class cls after skipping `skip` such tables.
inline const Table* FindTable(const Page& page, const QString& cls, int skip = 0) {
    for (const Table& t : page.tables)
        if (t.cls == cls && skip-- == 0) return &t;
    return nullptr;
}

}  // namespace htmltest
