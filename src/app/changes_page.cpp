#include "changes_page.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <string>

namespace app {
namespace {

constexpr int kRowHeight = 18;     // one data type's row of the chart, per project bar
constexpr int kLabelWidth = 90;    // the data type names
constexpr int kLegendHeight = 20;  // the project names above the bars

QString Text(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A value as the page shows it: text (bad bytes as U+FFFD) and, when it is not valid
// UTF-8, its bytes in hex, so that two such texts never look alike.
QString ValueText(const std::string& bytes) {
    QString text = Text(bytes);
    if (!report::IsValidUtf8(bytes))
        text += QStringLiteral(" [bytes %1]")
                    .arg(QString::fromLatin1(QByteArray::fromStdString(bytes).toHex(' ')));
    return text;
}

QString ProjectName(const report::HtmlProject& p) {
    return QFileInfo(Text(p.ini)).completeBaseName();
}

// The data types of a run in report order, each with the projects' counts.
std::vector<std::pair<std::string, std::vector<std::int32_t>>> TypeRows(const report::HtmlRun& run) {
    std::vector<std::pair<std::string, std::vector<std::int32_t>>> rows;
    const std::size_t n = run.projects.size();
    for (std::size_t i = 0; i < n; ++i)
        for (const report::HtmlTypeCount& c : run.projects[i].counts) {
            auto it = std::find_if(rows.begin(), rows.end(),
                                   [&](const auto& r) { return r.first == c.name; });
            if (it == rows.end()) it = rows.insert(rows.end(), {c.name, std::vector<std::int32_t>(n, 0)});
            it->second[i] = c.count;
        }
    return rows;
}

}  // namespace

// ---------------------------------------------------------------------------
// The chart

ChangesChart::ChangesChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("changesChart"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ChangesChart::SetRun(const report::HtmlRun* run) {
    run_ = run;
    updateGeometry();
    update();
}

int ChangesChart::Rows() const {
    if (run_ == nullptr) return 0;
    return static_cast<int>(TypeRows(*run_).size());
}

QSize ChangesChart::sizeHint() const {
    const int projects = run_ ? std::max<int>(1, static_cast<int>(run_->projects.size())) : 1;
    return {480, kLegendHeight + 8 + Rows() * (projects * kRowHeight / 2 + 8)};
}

QSize ChangesChart::minimumSizeHint() const {
    return {240, sizeHint().height()};
}

QColor ChangesChart::ProjectColour(int i) {
    static const char* const colours[] = {report::kBarColour, "#d08a2c", "#3a9a5b", "#8e5cb5",
                                          "#c0392b", "#2b9ea3"};
    return QColor(QLatin1String(colours[i % static_cast<int>(std::size(colours))]));
}

void ChangesChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    if (run_ == nullptr || run_->projects.empty()) {
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(rect(), Qt::AlignCenter, tr("No scan yet"));
        return;
    }
    const auto rows = TypeRows(*run_);
    const int projects = static_cast<int>(run_->projects.size());
    std::int32_t most = 1;
    for (const auto& r : rows)
        for (std::int32_t c : r.second)
            most = std::max(most, c);
    const QFontMetrics fm(font());
    const int countWidth = fm.horizontalAdvance(QString::number(most)) + 8;
    const int barSpace = std::max(20, width() - kLabelWidth - countWidth - 8);
    // the legend: each project's colour and name
    int x = kLabelWidth;
    for (int i = 0; i < projects; ++i) {
        painter.fillRect(QRect(x, 4, 12, 12), ProjectColour(i));
        painter.setPen(palette().color(QPalette::Text));
        const QString name = ProjectName(run_->projects[static_cast<std::size_t>(i)]);
        painter.drawText(QRect(x + 16, 0, 200, kLegendHeight), Qt::AlignVCenter | Qt::AlignLeft,
                         name);
        x += 16 + fm.horizontalAdvance(name) + 16;
    }
    const int bar = std::max(6, kRowHeight / 2);
    int y = kLegendHeight + 4;
    for (const auto& [name, counts] : rows) {
        const int rowHeight = projects * bar + 8;
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(QRect(0, y, kLabelWidth - 6, rowHeight), Qt::AlignVCenter | Qt::AlignRight,
                         Text(name));
        for (int i = 0; i < projects; ++i) {
            const std::int32_t c = counts[static_cast<std::size_t>(i)];
            const int w = c > 0 ? std::max(2, static_cast<int>(static_cast<double>(barSpace) * c / most)) : 0;
            const QRect r(kLabelWidth, y + 4 + i * bar, w, bar - 1);
            painter.fillRect(r, ProjectColour(i));
            painter.drawText(QRect(kLabelWidth + w + 4, y + 4 + i * bar - 3, countWidth + 4, bar + 6),
                             Qt::AlignVCenter | Qt::AlignLeft, QString::number(c));
        }
        y += rowHeight;
    }
}

// ---------------------------------------------------------------------------
// The page

ChangesPage::ChangesPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TabChanges"));
    auto* layout = new QVBoxLayout(this);
    summary_ = new QLabel(tr("No scan yet."), this);
    summary_->setObjectName(QStringLiteral("changesSummary"));
    summary_->setWordWrap(true);
    chart_ = new ChangesChart(this);
    auto* chartScroll = new QScrollArea(this);
    chartScroll->setWidget(chart_);
    chartScroll->setWidgetResizable(true);
    chartScroll->setMinimumHeight(160);

    wells_ = new QTreeWidget(this);
    wells_->setObjectName(QStringLiteral("changedWells"));
    wells_->setHeaderLabels({tr("Project"), tr("WSN"), tr("Well"), tr("Changed data types")});
    wells_->setRootIsDecorated(false);
    wells_->setUniformRowHeights(true);
    wells_->setSelectionMode(QAbstractItemView::SingleSelection);

    auto* valuesBox = new QWidget(this);
    auto* valuesLayout = new QVBoxLayout(valuesBox);
    valuesLayout->setContentsMargins(0, 0, 0, 0);
    valuesNote_ = new QLabel(valuesBox);
    valuesNote_->setObjectName(QStringLiteral("wellValuesNote"));
    valuesNote_->setWordWrap(true);
    values_ = new QTreeWidget(valuesBox);
    values_->setObjectName(QStringLiteral("wellValues"));
    values_->setHeaderLabels({tr("Section"), tr("Row"), tr("Field"), tr("Before"), tr("After")});
    values_->setRootIsDecorated(false);
    valuesLayout->addWidget(valuesNote_);
    valuesLayout->addWidget(values_);

    auto* lists = new QSplitter(Qt::Horizontal, this);
    lists->addWidget(wells_);
    lists->addWidget(valuesBox);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(chartScroll);
    split->addWidget(lists);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    lists->setStretchFactor(0, 2);
    lists->setStretchFactor(1, 3);

    save_ = new QPushButton(tr("Save HTML Report..."), this);
    save_->setObjectName(QStringLiteral("btnSaveHtml"));
    save_->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(summary_, 1);
    buttons->addWidget(save_);
    layout->addLayout(buttons);
    layout->addWidget(split, 1);

    connect(save_, &QPushButton::clicked, this, &ChangesPage::saveHtmlRequested);
    connect(wells_, &QTreeWidget::itemSelectionChanged, this, [this] { ShowWell(); });
}

void ChangesPage::SetRun(const report::HtmlRun& run) {
    run_ = run;
    chart_->SetRun(&run_);
    wells_->clear();
    values_->clear();
    valuesNote_->clear();
    std::int64_t wells = 0, records = 0;
    QList<QTreeWidgetItem*> items;
    for (std::size_t i = 0; i < run_.projects.size(); ++i) {
        const report::HtmlProject& p = run_.projects[i];
        wells += p.changedWellCount;
        records += p.changeRecords;
        std::map<std::int32_t, const changes::WellChange*> byWsn;
        for (const changes::WellChange& w : p.wellChanges)
            byWsn.emplace(w.wsn, &w);
        for (const report::HtmlWell& w : p.wells) {
            QStringList types;
            for (const std::string& t : w.types)
                types << Text(t);
            const auto change = byWsn.find(w.wsn);
            auto* item = new QTreeWidgetItem(
                {ProjectName(p), QString::number(w.wsn),
                 change != byWsn.end() ? Text(change->second->wellId) : QString(),
                 types.join(QStringLiteral(", "))});
            item->setData(0, Qt::UserRole, static_cast<qulonglong>(i));
            item->setData(1, Qt::UserRole, w.wsn);
            items << item;
        }
        const std::int64_t rest = p.changedWellCount - static_cast<std::int64_t>(p.wells.size());
        if (rest > 0) {
            auto* item = new QTreeWidgetItem(
                {ProjectName(p), QString(), QString(),
                 tr("... and %1 more (the change file%2)")
                     .arg(rest)
                     .arg(p.diffFile.empty() ? QString() : tr(" and the diff file"))});
            item->setFlags(Qt::NoItemFlags);
            items << item;
        }
    }
    wells_->addTopLevelItems(items);
    for (int c = 0; c < 3; ++c)
        wells_->resizeColumnToContents(c);
    summary_->setText(tr("%1 changed wells, %2 change records in %3 projects")
                          .arg(wells)
                          .arg(records)
                          .arg(run_.projects.size()));
    save_->setEnabled(!run_.projects.empty());
}

void ChangesPage::ShowWell() {
    values_->clear();
    valuesNote_->clear();
    const QList<QTreeWidgetItem*> selected = wells_->selectedItems();
    if (selected.isEmpty()) return;
    const auto project = selected.first()->data(0, Qt::UserRole).toULongLong();
    const std::int32_t wsn = selected.first()->data(1, Qt::UserRole).toInt();
    if (project >= run_.projects.size()) return;
    const report::HtmlProject& p = run_.projects[project];
    if (!p.imagesOn) {
        valuesNote_->setText(tr("Well images are off: no values before and after are kept."));
        return;
    }
    const auto it = std::find_if(p.wellChanges.begin(), p.wellChanges.end(),
                                 [&](const changes::WellChange& w) { return w.wsn == wsn; });
    if (it == p.wellChanges.end()) {
        valuesNote_->setText(p.imagesNote.empty() ? tr("No stored value of WSN %1 differs.").arg(wsn)
                                                  : Text(p.imagesNote));
        return;
    }
    valuesNote_->setText(tr("WSN %1 %2").arg(wsn).arg(Text(it->wellId)));
    if (it->removed) {
        valuesNote_->setText(tr("WSN %1 is no longer in the project: removed.").arg(wsn));
        return;
    }
    QList<QTreeWidgetItem*> rows;
    // A section's note stands in the field's column (its whole text in the tip).
    const auto note = [&](const QString& section, const QString& text) {
        auto* item = new QTreeWidgetItem({section, QString(), text});
        item->setToolTip(2, text);
        rows << item;
    };
    for (const changes::SectionChange& s : it->sections) {
        const QString section =
            Text(s.keyword) + (s.item.empty() ? QString() : QLatin1Char(' ') + Text(s.item));
        if (s.kind == changes::SectionChange::Kind::NoImage)
            note(section, tr("no stored image: every row is new"));
        else if (s.kind == changes::SectionChange::Kind::Emptied)
            note(section, tr("emptied: every stored row removed"));
        for (const changes::RowChange& r : s.rows) {
            const QString row = QString::number(
                r.kind == changes::RowChange::Kind::Removed ? r.beforeRow : r.afterRow);
            if (r.kind == changes::RowChange::Kind::Changed && !r.fields.empty()) {
                for (const changes::FieldChange& f : r.fields)
                    rows << new QTreeWidgetItem(
                        {section, row, Text(f.name), ValueText(f.before), ValueText(f.after)});
            } else {
                const QString kind = r.kind == changes::RowChange::Kind::Added     ? tr("added")
                                     : r.kind == changes::RowChange::Kind::Removed ? tr("removed")
                                                                                   : tr("changed");
                rows << new QTreeWidgetItem(
                    {section, row, kind, ValueText(r.before), ValueText(r.after)});
            }
        }
    }
    values_->addTopLevelItems(rows);
    for (int c = 0; c < 5; ++c) {
        values_->resizeColumnToContents(c);
        values_->setColumnWidth(c, std::min(values_->columnWidth(c), c == 2 ? 120 : 220));
    }

}

}  // namespace app
