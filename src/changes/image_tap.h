// The well images kept while the well data file is written: ImageTap is told every
// section and line the export writes (export_tap.h); per well it compares tonight's
// sections with their stored images, writes the well's block of the diff file
// (RovazAvivChanges.diff.txt beside the change file) and of the JSON, and replaces
// the images in the store, all in one transaction. When the .kov is published
// whole, the diff file is published beside it and the store's transaction
// committed; a failed or aborted export leaves both as they were.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "change_model.h"
#include "export/export_tap.h"
#include "image_store.h"
#include "output_file.h"

namespace changes {

// The --changes-json file of a run: one JSON document listing, per project whose
// export completed, every well exported with its changes. Streamed: a project's
// wells go to a temporary file while it is written and are copied in when its
// export completes, so memory stays bounded.
class ChangesJson {
  public:
    ChangesJson() = default;
    ~ChangesJson();
    ChangesJson(const ChangesJson&) = delete;
    ChangesJson& operator=(const ChangesJson&) = delete;

    bool Open(const std::string& path, std::string* error);
    bool IsOpen() const { return out_.IsOpen(); }
    // A project's export starts / one of its wells / its end (kept when completed).
    void BeginProject();
    void Well(const WellChange& well);
    void EndProject(const std::string& project, const std::string& diffFile, bool completed);
    // Ends the document and publishes the file.
    bool Commit(std::string* error);

  private:
    files::OutputFile out_;
    std::FILE* pending_ = nullptr;
    bool firstWell_ = true;
    bool firstProject_ = true;
};

// A text as a JSON string; a text that is not valid UTF-8 has each byte that does
// not belong to a valid sequence replaced by U+FFFD, and *valid set false.
std::string JsonText(const std::string& bytes, bool* valid = nullptr);
// The text's bytes in hexadecimal, two lower-case digits each.
std::string HexBytes(const std::string& bytes);
// One well's change as a JSON object.
std::string WellChangeJson(const WellChange& well);

class ImageTap : public scan::ExportTap {
  public:
    // json: the run's --changes-json document, or null.
    explicit ImageTap(ChangesJson* json = nullptr) : json_(json) {}
    ~ImageTap() override;

    // Baseline: keep the images without a diff file (the baseline writes no .kov).
    void SetWriteDiff(bool on) { writeDiff_ = on; }
    // Baseline: keep no changes as the last run's (every section would be new).
    void SetKeepChanges(bool on) { keepChanges_ = on; }
    // A run whose marks move only when its run history is written: each store keeps
    // what it replaced, so that UndoRun can put it back when the history is not.
    void SetKeepUndo(bool on) { keepUndo_ = on; }
    // Puts back, in every store this run committed, the images as they were before
    // the run (SetKeepUndo on); a store that cannot be restored is logged as an error.
    void UndoRun(scan::ScanContext& ctx);

    bool Begin(scan::ScanContext& ctx, const std::string& kovPath) override;
    void Section(std::int32_t wsn, std::int32_t dataType, std::int32_t subKey1,
                 std::int32_t subKey2) override;
    void Line(std::string_view line) override;
    void End(scan::ScanContext& ctx, bool completed) override;
    // A night with no change: an existing store's last run changes become none.
    void NothingExported(scan::ScanContext& ctx, const std::string& kovPath) override;

    // What the last export did, for its log line and tests.
    std::int64_t WellsCompared() const { return wellsCompared_; }
    std::int64_t WellsChanged() const { return wellsChanged_; }
    std::int64_t WellsRemoved() const { return wellsRemoved_; }
    std::int64_t TextBytes() const { return textBytes_; }

  private:
    // A section's lines tonight, kept end to end in one text while the well is
    // written; split into lines only when they differ from the stored image.
    // Kept in a pool across wells (sections_[0, sectionCount_) are this well's), so
    // that their buffers are reused rather than allocated for every well.
    struct Tonight {
        SectionKey key;
        std::string keyword;
        std::string itemKey;
        std::string item;
        std::string text;
        std::vector<std::size_t> ends;
        SectionDigest digest;
        std::vector<std::string> Lines() const;
        bool Is(const SectionKey& k, std::string_view kw, std::string_view ik) const {
            return key == k && (k.Numeric() || (keyword == kw && itemKey == ik));
        }
    };
    // The section of that identity, made when the well has none yet; its index.
    std::size_t StartSection(const SectionKey& key, std::string_view keyword,
                             std::string_view itemKey, std::string_view item);
    void FlushWell();
    void Fail(const std::string& message);
    void Emit(const WellChange& change);

    ChangesJson* json_;
    bool writeDiff_ = true;
    bool keepChanges_ = true;
    bool keepUndo_ = false;
    std::vector<std::string> committed_;  // the stores this run committed
    bool active_ = false;
    bool failed_ = false;
    std::string failure_;
    ImageStore store_;
    files::OutputFile diff_;
    std::string imagesPath_, diffPath_, project_;
    double now_ = 0;

    std::int32_t wsn_ = 0;
    bool inWell_ = false;
    std::string wellId_;
    std::vector<Tonight> sections_;
    std::size_t sectionCount_ = 0;
    std::int32_t itemType_ = 0;  // the current record's type when it writes one item
    std::size_t itemSection_ = 0;
    std::size_t lastSection_ = ~std::size_t{0};
    std::vector<char> defBuffer_;
    // item names of this export: (type, ids) -> (item key, name)
    std::unordered_map<std::uint64_t, std::pair<std::string, std::string>> itemNames_;
    // the stored image of the well being flushed (its buffers reused well to well)
    WellImage stored_;

    std::int64_t wellsCompared_ = 0, wellsChanged_ = 0, wellsRemoved_ = 0, textBytes_ = 0;
};

}  // namespace changes
