// The window's "Changes" page (an addition, after the Report page): a chart of the
// last scan's changes per data type and project, the changed wells, the values
// before and after of the selected well, and a button that saves the HTML report.
// It shows the same description of the run the HTML report is made from.
#pragma once

#include <QWidget>

#include "html_report.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace app {

// The bar chart: one row per data type, one bar per project in that row.
class ChangesChart : public QWidget {
    Q_OBJECT
  public:
    explicit ChangesChart(QWidget* parent = nullptr);
    void SetRun(const report::HtmlRun* run);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The colour of project i's bars (the first project's is the HTML report's bar colour).
    static QColor ProjectColour(int i);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    const report::HtmlRun* run_ = nullptr;
    int Rows() const;
};

class ChangesPage : public QWidget {
    Q_OBJECT
  public:
    explicit ChangesPage(QWidget* parent = nullptr);

    // Shows a run (the page keeps its own copy).
    void SetRun(const report::HtmlRun& run);
    const report::HtmlRun& Run() const { return run_; }

  signals:
    // The "Save HTML Report..." button.
    void saveHtmlRequested();

  private:
    void ShowWell();

    report::HtmlRun run_;
    QLabel* summary_;
    ChangesChart* chart_;
    QTreeWidget* wells_;
    QTreeWidget* values_;
    QLabel* valuesNote_;
    QPushButton* save_;
};

}  // namespace app
