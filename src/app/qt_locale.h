// The user's date and time conventions taken from the system locale.
#pragma once

#include <QLocale>

#include "dates.h"

namespace app {

class QtSystemLocale : public scan::Locale {
  public:
    explicit QtSystemLocale(const QLocale& locale = QLocale::system()) : locale_(locale) {}
    std::string ShortMonthName(int month) const override;
    std::string LongMonthName(int month) const override;
    std::string ShortDayName(int dayOfWeek) const override;
    std::string LongDayName(int dayOfWeek) const override;
    std::string AmText() const override;
    std::string PmText() const override;
    std::string ShortDatePattern() const override;
    std::string LongTimePattern() const override;

  private:
    QLocale locale_;
};

}  // namespace app
