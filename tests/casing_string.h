// A casing string of 9 5/8 in., 36 lb/ft at a depth and grade: the record the tests
// of well images and played nights change from night to night.
#pragma once

#include <string>

#include "project_builder_records.h"

namespace rovaz_test {

inline kovra::CasingData CasingString(double depth, const std::string& grade,
                                      const std::string& kind = "") {
    kovra::CasingData c;
    c.depth = depth;
    c.diameter = 9.625;
    c.grade = grade;
    c.weight = 36;
    c.kind = kind;
    return c;
}

}  // namespace rovaz_test
