// Every statement slot and window slot of the project database library, in one
// list each, so that the compiler gives every statement a slot of its own: a
// new statement gets a new name here, never a number chosen by hand. A slot
// keeps the first SQL text it was given; detail::Prepared and detail::Window
// report a later call with another text as the project's error instead of
// running the statement the slot holds.
#pragma once

namespace kovra::detail {

// Statement slots (detail::Prepared).
enum Slot : int {
    // the open project's change counter (kovradb_project.cpp)
    kDataVersion,
    // the read transaction and the write transactions (kovradb_transactions.cpp)
    kFirstRead,
    kEndRead,
    kBegin,
    kCommit,
    kRollback,
    // lists (kovradb_lists.cpp)
    kWellCount,
    kWellList,
    kZoneList,
    kZoneFieldList,
    kLsnList,
    kStreamList,
    // bulk and ranged reads (kovradb_ranges.cpp)
    kHdrRange,
    kHdrNull,
    kLocRange,
    kDateRange,
    kZChangeRange,
    kSurveyRange,
    kSurveyNull,
    kLogRange,
    kProdRange,
    kDatesRange,
    kLocRangeAll,
    kHdrRangeAll,
    kHdrNullAll,
    // change dates (kovradb_dates.cpp)
    kDateSet,
    // the well record (kovradb_wells.cpp)
    kWellRec,
    // definition records (kovradb_defs.cpp)
    kAllZoneDefs,
    kAllFieldDefs,
    kAllLogDefs,
    kAllStreamDefs,
    // zone data (kovradb_zones.cpp)
    kZHolders,
    // logs and production (kovradb_logs_prod.cpp)
    kLogHdr,
    kLogData,
    kLogExists,
    kYearList,
    kProdYear,
    kProdAny,
    // the export-side records (kovradb_records.cpp), in the order of their
    // server texts there: record slot s reads through window
    // kFirstRecordWindow + (s - kFirstRecordSlot).
    kSlotLocation,
    kSlotNELocation,
    kSlotNELocationTest,
    kSlotSurveyHeader,
    kSlotSurveyStations,
    kSlotCasing,
    kSlotLiner,
    kSlotCement,
    kSlotPerf,
    kSlotPdTest,
    kSlotTreatment,
    kSlotFmTest,
    kSlotRecovery,
    kSlotShow,
    kSlotCore,
    kSlotProjection,
    // slots for the library's own tests (two texts in one slot must be caught)
    kSlotForTests,
    kSlotCount
};

inline constexpr int kFirstRecordSlot = kSlotLocation;
inline constexpr int kRecordSlots = kSlotProjection - kSlotLocation + 1;

// Window slots (detail::Window): the server reads of one well at a time.
enum WindowSlot : int {
    // the export-side records, one per record slot (see above)
    kFirstRecordWindow,
    kProdWindow = kFirstRecordWindow + kRecordSlots,  // production (kovradb_logs_prod.cpp)
    kWellWindow,                                      // the well record (kovradb_wells.cpp)
    kWindowForTests,                                  // the library's own tests
    kWindowSlotCount
};

}  // namespace kovra::detail
