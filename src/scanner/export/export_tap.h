// An observer of the well data file export, for additions that keep what the
// export wrote (the well images). Off by default: ScanContext::ExportTap is null and
// the export then costs nothing more and writes the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace scan {

struct ScanContext;

class ExportTap {
  public:
    virtual ~ExportTap() = default;
    // The export has created the output for kovPath (beside the change file) and is
    // about to write its header. False (with the tap's error line logged) turns the
    // tap off for this export; the file is written as always.
    virtual bool Begin(ScanContext& ctx, const std::string& kovPath) = 0;
    // A change record's section begins: told before the well's opening lines when
    // the record is the first of its well, and before the section's own lines.
    virtual void Section(std::int32_t wsn, std::int32_t dataType, std::int32_t subKey1,
                         std::int32_t subKey2) = 0;
    // One line as written, without its line end (comment lines included).
    virtual void Line(std::string_view line) = 0;
    // The export has ended. completed: the file was published whole (not aborted,
    // no write or database failure); the tap then publishes what it keeps, else it
    // drops it. Called once after every Begin that returned true, while the project
    // is still open.
    virtual void End(ScanContext& ctx, bool completed) = 0;
    // The project's scan found no change, so no well data file is written (kovPath
    // is where it would have gone): the run exported nothing.
    virtual void NothingExported(ScanContext& /*ctx*/, const std::string& /*kovPath*/) {}
};

}  // namespace scan
