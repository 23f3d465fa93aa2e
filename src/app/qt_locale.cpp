#include "qt_locale.h"

namespace app {

std::string QtSystemLocale::ShortMonthName(int month) const {
    return locale_.monthName(month, QLocale::ShortFormat).toStdString();
}
std::string QtSystemLocale::LongMonthName(int month) const {
    return locale_.monthName(month, QLocale::LongFormat).toStdString();
}
std::string QtSystemLocale::ShortDayName(int dayOfWeek) const {
    return locale_.dayName(dayOfWeek, QLocale::ShortFormat).toStdString();
}
std::string QtSystemLocale::LongDayName(int dayOfWeek) const {
    return locale_.dayName(dayOfWeek, QLocale::LongFormat).toStdString();
}
std::string QtSystemLocale::AmText() const {
    return locale_.amText().toStdString();
}
std::string QtSystemLocale::PmText() const {
    return locale_.pmText().toStdString();
}
std::string QtSystemLocale::ShortDatePattern() const {
    return locale_.dateFormat(QLocale::ShortFormat).toStdString();
}
std::string QtSystemLocale::LongTimePattern() const {
    return locale_.timeFormat(QLocale::LongFormat).toStdString();
}

}  // namespace app
