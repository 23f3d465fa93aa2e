// ImageTap: tonight's sections of each well against the stored images; the diff
// file and the JSON; the JSON text forms.
#include "image_tap.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "compare.h"
#include "kovradb.h"
#include "kovradb_tables.h"
#include "kovradb_types.h"
#include "scan_context.h"
#include "utf8_text.h"

namespace changes {

namespace {

// The keywords a data type's section writer can write, in the order it writes
// them: each is one section, told as exported (emptied when no line comes).
struct TypeSections {
    std::int32_t type;
    std::vector<const char*> keywords;
};

const std::vector<TypeSections>& KeywordSections() {
    static const std::vector<TypeSections> table = {
        {scan::kWellHeader,
         {"WELLNAME", "OPERATOR", "LEASE", "SYMBOL", "DATUM", "TD", "FIELD", "FMATTD", "PRODFM",
          "REMARKS"}},
        {scan::kLocation,
         {"SURFLL", "BOTLL", "SURFXY", "BOTXY", "TEXLOC1", "TEXLOC2", "OFFLOC1", "OFFLOC2",
          "CONLOC1", "CONLOC2", "NELOC"}},
        {scan::kDirSurvey, {"SURVEY", "SURVREC", "SURVEND"}},
        {scan::kPdTest, {"PDTESTA", "PDTESTB", "TREAT"}},
        {scan::kFmTest, {"FMTESTA", "FMTESTB", "RECOV"}},
        {scan::kPerf, {"PERF"}},
        {scan::kShow, {"SHOW"}},
        {scan::kCore, {"CORE"}},
        {scan::kCasing, {"CASING"}},
        {scan::kLiner, {"LINER"}},
        {scan::kCement, {"CEMENT"}},
    };
    return table;
}

// The section keyword of the types written item by item (all their lines, of
// whatever keyword, form the item's one section).
const char* ItemKeyword(std::int32_t type) {
    switch (type) {
        case scan::kFmTop: return "TOP";
        case scan::kZoneItem: return "ZONEITEM";
        case scan::kMoProd: return "PROD";
        case scan::kLog: return "LOG";
        default: return nullptr;
    }
}

// Copies a fixed-width name field, stopping at its first NUL or after width bytes, whichever comes
// first, so a name filling its whole field is still cut; for example, width 8 over "ABC\0..."
// gives "ABC".
std::string CutText(const char* buffer, int offset, int width) {
    return std::string(buffer + offset, ::strnlen(buffer + offset, static_cast<std::size_t>(width)));
}

}  // namespace

// ---- JSON ----

std::string JsonText(const std::string& bytes, bool* valid) {
    std::string out = "\"";
    bool ok = true;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    if (c < 0x20) {
                        char b[8];
                        std::snprintf(b, sizeof b, "\\u%04x", c);
                        out += b;
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        // the length of a valid sequence starting here, 0 when none
        const std::size_t len = kovra::Utf8SequenceAt(bytes, i);
        const bool good = len > 0;
        if (good) {
            out.append(bytes, i, len);
            i += len;
        } else {
            // Only one byte is skipped per replacement, so two stray bytes in a row give two
            // replacement characters.
            out += "\xEF\xBF\xBD";  // U+FFFD
            ok = false;
            ++i;
        }
    }
    out += '"';
    if (valid) *valid = ok;
    return out;
}

// Each byte becomes two lower-case hex digits, high half first; for example, 0xE9 gives "e9", and
// an empty text gives an empty result.
std::string HexBytes(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

namespace {

// "name":"text" and, for a text that is not valid UTF-8, "nameHex":"bytes" after it.
void Member(std::string& out, const char* name, const std::string& bytes) {
    // The name is written as it stands, so callers pass only plain member names; the hex member
    // comes right after the text member, so a reader can recover the exact bytes behind any
    // U+FFFD.
    bool valid = true;
    out += '"';
    out += name;
    out += "\":";
    out += JsonText(bytes, &valid);
    if (!valid) {
        out += ",\"";
        out += name;
        out += "Hex\":\"" + HexBytes(bytes) + '"';
    }
}

// The final empty return covers any value outside the three named kinds.
const char* SectionKindName(SectionChange::Kind k) {
    switch (k) {
        case SectionChange::Kind::Compared: return "compared";
        case SectionChange::Kind::NoImage: return "no stored image";
        case SectionChange::Kind::Emptied: return "emptied";
    }
    return "";
}

const char* RowKindName(RowChange::Kind k) {
    switch (k) {
        case RowChange::Kind::Changed: return "changed";
        case RowChange::Kind::Added: return "added";
        case RowChange::Kind::Removed: return "removed";
    }
    return "";
}

}  // namespace

// Builds one well's JSON object: its WSN, id and removed flag, then each section with its kind and
// former day, each row with its kind, row numbers and both texts, and each field change inside
// that row.
std::string WellChangeJson(const WellChange& w) {
    std::string out = "{\"wsn\":" + std::to_string(w.wsn) + ',';
    Member(out, "wellId", w.wellId);
    out += ",\"removed\":";
    out += w.removed ? "true" : "false";
    out += ",\"sections\":[";
    bool firstSection = true;
    for (const SectionChange& s : w.sections) {
        if (!firstSection) out += ',';
        firstSection = false;
        out += '{';
        Member(out, "keyword", s.keyword);
        out += ',';
        Member(out, "item", s.item);
        out += ",\"kind\":\"";
        out += SectionKindName(s.kind);
        out += "\",\"takenBefore\":";
        char day[32];
        // The day is printed with six decimals; for example, 45123.5 becomes "45123.500000".
        std::snprintf(day, sizeof day, "%.6f", s.takenBefore);
        out += day;
        out += ",\"rows\":[";
        bool firstRow = true;
        for (const RowChange& r : s.rows) {
            if (!firstRow) out += ',';
            firstRow = false;
            out += "{\"kind\":\"";
            out += RowKindName(r.kind);
            out += "\",\"beforeRow\":" + std::to_string(r.beforeRow) +
                   ",\"afterRow\":" + std::to_string(r.afterRow) + ',';
            Member(out, "before", r.before);
            out += ',';
            Member(out, "after", r.after);
            out += ",\"fields\":[";
            bool firstField = true;
            for (const FieldChange& f : r.fields) {
                if (!firstField) out += ',';
                firstField = false;
                out += '{';
                Member(out, "name", f.name);
                out += ',';
                Member(out, "before", f.before);
                out += ',';
                Member(out, "after", f.after);
                out += ",\"quoted\":";
                out += f.quoted ? "true" : "false";
                out += '}';
            }
            out += "]}";
        }
        out += "]}";
    }
    out += "]}";
    return out;
}

ChangesJson::~ChangesJson() {
    // A project that was begun but never ended still holds its temporary file, and it is closed
    // here.
    if (pending_ != nullptr) std::fclose(pending_);
}

bool ChangesJson::Open(const std::string& path, std::string* error) {
    files::OutputOptions options;
    if (!out_.Open(path, options)) {
        if (error) *error = path + ": " + out_.ErrorText();
        return false;
    }
    // The opening of the projects array is written here, and Commit writes its close.
    out_.Write("{\"projects\":[");
    return true;
}

void ChangesJson::BeginProject() {
    // Beginning a project drops any earlier project's unfinished wells. If tmpfile fails, pending_
    // stays null, and Well and EndProject then do nothing for this project.
    if (pending_ != nullptr) std::fclose(pending_);
    pending_ = std::tmpfile();
    firstWell_ = true;
}

void ChangesJson::Well(const WellChange& well) {
    if (pending_ == nullptr) return;
    // A comma goes before every well but the first, and a newline after each one.
    if (!firstWell_) std::fputc(',', pending_);
    firstWell_ = false;
    const std::string text = WellChangeJson(well);
    std::fwrite(text.data(), 1, text.size(), pending_);
    std::fputc('\n', pending_);
}

void ChangesJson::EndProject(const std::string& project, const std::string& diffFile,
                             bool completed) {
    if (pending_ == nullptr) return;
    // Only a completed project with the output open gets its object written; otherwise the wells
    // gathered so far are dropped, and the temporary file is closed either way.
    if (completed && out_.IsOpen()) {
        // The first project written gets no leading comma, and each later one does.
        std::string head = firstProject_ ? "\n{" : ",\n{";
        firstProject_ = false;
        Member(head, "project", project);
        head += ',';
        Member(head, "diffFile", diffFile);
        head += ",\"wells\":[\n";
        out_.Write(head);
        // The writes left the position at the end of the file, so it is rewound before being
        // copied out in 64 KiB pieces.
        std::rewind(pending_);
        char buffer[65536];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pending_)) > 0)
            out_.Write(buffer, got);
        out_.Write("]}");
    }
    std::fclose(pending_);
    pending_ = nullptr;
}

bool ChangesJson::Commit(std::string* error) {
    // Closes the projects array and the outer object, then publishes the output; a failure reports
    // the target path and the output's error.
    out_.Write("\n]}\n");
    if (out_.Commit()) return true;
    if (error) *error = out_.Target().string() + ": " + out_.ErrorText();
    return false;
}

// ---- the tap ----

ImageTap::~ImageTap() {
    // A tap destroyed while a run is still open (End was never called) leaves none of that run's
    // writes in the store.
    if (active_) store_.RollbackRun();
}

void ImageTap::Fail(const std::string& message) {
    // Only the first failure's message is kept; later failures just leave failed_ set.
    if (!failed_) failure_ = message;
    failed_ = true;
}

// Puts the image store and the diff file beside the .kov file, resets the per-run counts, and
// opens the store inside one run. If either the store or the diff file cannot be opened, the store
// is closed, an error is logged and false is returned without setting active_.
bool ImageTap::Begin(scan::ScanContext& ctx, const std::string& kovPath) {
    const std::filesystem::path dir = std::filesystem::path(kovPath).parent_path();
    imagesPath_ = (dir / kImagesFileName).string();
    diffPath_ = (dir / kDiffFileName).string();
    project_ = ctx.ProjectPath;
    now_ = ctx.Now();
    failed_ = false;
    failure_.clear();
    inWell_ = false;
    sectionCount_ = 0;
    lastSection_ = ~std::size_t{0};
    wellsCompared_ = wellsChanged_ = wellsRemoved_ = textBytes_ = 0;
    std::string error;
    // The undo choice must be made before BeginRun, because the run keeps replaced images only
    // when it is set at that point.
    store_.SetKeepUndo(keepUndo_);
    // The change file is passed as modeFrom, so a newly made store takes its permission bits.
    if (!store_.Open(imagesPath_, ctx.ChangeFileName, &error) || !store_.BeginRun(now_, &error)) {
        store_.Close();
        ctx.LogError("Well Images Not Kept: " + imagesPath_ + " (" + error + ")");
        return false;
    }
    if (writeDiff_) {
        files::OutputOptions options;
        if (!diff_.Open(diffPath_, options)) {
            const std::string reason = diff_.ErrorText();
            store_.Close();
            ctx.LogError("Unable To Write Changes Diff File: " + diffPath_ + " (" + reason + ")");
            return false;
        }
        diff_.Write("PROJECT: " + project_ + "\n\n");
    }
    if (json_ != nullptr) json_->BeginProject();
    // Item names are cached per export, so a renamed item shows its new name on the next export.
    itemNames_.clear();
    // The buffer holds a zone definition followed by a field definition, since a zone item needs
    // both at once.
    defBuffer_.assign(static_cast<std::size_t>(kovra::ZoneDefRec::Size + kovra::ZoneFieldDefRec::Size), 0);
    active_ = true;
    return true;
}

// Holds each line's end offset within the joined text and cuts the text at those offsets; for
// example, text "ABCDE" with ends {2,5} gives "AB" and "CDE".
std::vector<std::string> ImageTap::Tonight::Lines() const {
    std::vector<std::string> lines;
    lines.reserve(ends.size());
    std::size_t start = 0;
    for (const std::size_t end : ends) {
        lines.emplace_back(text, start, end - start);
        start = end;
    }
    return lines;
}

void ImageTap::NothingExported(scan::ScanContext& ctx, const std::string& kovPath) {
    const std::string path =
        (std::filesystem::path(kovPath).parent_path() / kImagesFileName).string();
    std::error_code ec;
    // symlink_status does not follow a link, so only a plain store file is touched; a missing file
    // or a status error returns here with nothing done.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) return;
    std::string error;
    // A run with no wells still begins and commits, so the store keeps no changes as the last
    // run's while its images stay as they were.
    if (!store_.Open(path, ctx.ChangeFileName, &error) || !store_.BeginRun(ctx.Now(), &error) ||
        !store_.CommitRun(&error))
        ctx.LogError("Well Images Not Kept: " + path + " (" + error + ")");
    store_.Close();
}

void ImageTap::UndoRun(scan::ScanContext& ctx) {
    // Puts back the last run of each store this tap committed; the list is cleared even when a
    // restore fails, and that failure is only logged.
    for (const std::string& path : committed_) {
        std::string error;
        if (!store_.Open(path, ctx.ChangeFileName, &error) || !store_.UndoLastRun(&error))
            ctx.LogError("Well Images Not Restored: " + path + " (" + error + ")");
        store_.Close();
    }
    committed_.clear();
}

std::size_t ImageTap::StartSection(const SectionKey& key, std::string_view keyword,
                                  std::string_view itemKey, std::string_view item) {
    // A section already opened for this well is returned as it is, with its lines kept, so a
    // keyword written twice adds to one section.
    for (std::size_t i = 0; i < sectionCount_; ++i)
        if (sections_[i].Is(key, keyword, itemKey)) return i;
    // Slots beyond the current count are reused rather than freed, so their buffers keep their
    // capacity from one well to the next.
    if (sectionCount_ == sections_.size()) sections_.emplace_back();
    Tonight& t = sections_[sectionCount_];
    t.key = key;
    t.keyword.assign(keyword);
    t.itemKey.assign(itemKey);
    t.item.assign(item);
    t.text.clear();
    t.ends.clear();
    t.digest = SectionDigest{};
    return sectionCount_++;
}

namespace {

// The keys of the keywords' own sections, looked up once.
const SectionKey& KeywordKey(const char* keyword) {
    // The map is keyed by the literal's pointer, which is stable for the table keywords passed
    // here; it is thread_local, so each thread has its own map.
    thread_local std::unordered_map<const char*, SectionKey> keys;
    const auto it = keys.find(keyword);
    if (it != keys.end()) return it->second;
    return keys.emplace(keyword, KeyOf(keyword, "")).first->second;
}

}  // namespace

void ImageTap::Section(std::int32_t wsn, std::int32_t dataType, std::int32_t subKey1,
                       std::int32_t subKey2) {
    if (!active_) return;
    // A new WSN first flushes the previous well, then opens the WELL section ahead of any other.
    if (!inWell_ || wsn != wsn_) {
        FlushWell();
        inWell_ = true;
        wsn_ = wsn;
        wellId_.clear();
        StartSection(KeywordKey("WELL"), "WELL", "", "");
    }
    itemType_ = 0;
    // For a type written keyword by keyword, all of its sections are opened, even those that get
    // no line tonight, so that a stored section left empty can be told as emptied. itemType_ stays
    // 0, so Line routes each line by its keyword.
    for (const TypeSections& t : KeywordSections()) {
        if (t.type != dataType) continue;
        for (const char* k : t.keywords)
            StartSection(KeywordKey(k), k, "", "");
        return;
    }
    const char* keyword = ItemKeyword(dataType);
    // A type that is in neither table opens no section here; its lines still find keyword sections
    // through Line.
    if (keyword == nullptr) return;
    // The item's key (its ids) and its name as the library's definitions give it,
    // looked up once per export.
    const std::uint64_t nameKey = (static_cast<std::uint64_t>(dataType) << 56) ^
                                  (static_cast<std::uint64_t>(static_cast<std::uint32_t>(subKey1)) << 28) ^
                                  static_cast<std::uint32_t>(subKey2);
    auto cached = itemNames_.find(nameKey);
    if (cached == itemNames_.end()) {
        using namespace kovra;
        char* zoneDef = defBuffer_.data();
        char* fieldDef = defBuffer_.data() + ZoneDefRec::Size;
        std::string itemKey, item;
        switch (dataType) {
            case scan::kFmTop:
                // A top is told by subKey2 alone, while a zone item is told by both ids, written
                // as "60/12".
                itemKey = std::to_string(subKey2);
                SVDBGetZoneFieldDef(ZoneId::Tops, subKey2, fieldDef);
                item = CutText(fieldDef, ZoneFieldDefRec::Name, ZoneFieldDefRec::NameW);
                break;
            case scan::kZoneItem:
                itemKey = std::to_string(subKey1) + "/" + std::to_string(subKey2);
                SVDBGetZoneDef(subKey1, zoneDef);
                SVDBGetZoneFieldDef(subKey1, subKey2, fieldDef);
                item = CutText(zoneDef, ZoneDefRec::Name, ZoneDefRec::NameW) + " / " +
                       CutText(fieldDef, ZoneFieldDefRec::Name, ZoneFieldDefRec::NameW);
                break;
            case scan::kMoProd:
                itemKey = std::to_string(subKey1);
                SVDBMoProdGetDef(subKey1, zoneDef);
                item = CutText(zoneDef, ProdDefRec::Name, ProdDefRec::NameW);
                break;
            default:
                itemKey = std::to_string(subKey1);
                SVDBLogGetDef(subKey1, zoneDef);
                item = CutText(zoneDef, LogDefRec::Name, LogDefRec::NameW);
                break;
        }
        // When the definitions give no name (" / " is a zone item whose two names are both empty),
        // the item key itself is used as the name.
        if (item.empty() || item == " / ") item = itemKey;
        cached = itemNames_.emplace(nameKey, std::make_pair(std::move(itemKey), std::move(item))).first;
    }
    const std::string& itemKey = cached->second.first;
    // The lines that come until the next Section call go to this item's section.
    itemSection_ = StartSection(KeyOf(keyword, itemKey), keyword, itemKey, cached->second.second);
    itemType_ = dataType;
}

void ImageTap::Line(std::string_view line) {
    // Empty lines and lines starting with '!' are left out of the text count, the sections and the
    // digests.
    if (!active_ || !inWell_ || line.empty() || line[0] == '!') return;
    // Each line counts two bytes beyond its own text.
    textBytes_ += static_cast<std::int64_t>(line.size()) + 2;
    // The lines are joined with no separator and split again by their end offsets; the digest is
    // fed line by line, as DigestLines does, so it can match the stored digest.
    auto add = [&](Tonight& t) {
        t.text.append(line);
        t.ends.push_back(t.text.size());
        DigestAdd(&t.digest, line);
    };
    // the keyword WELL: the line is "WELL" or starts "WELL," (LineKeyword's test,
    // without looking for the comma of every line)
    const bool wellLine = line.size() >= 4 && std::memcmp(line.data(), "WELL", 4) == 0 &&
                          (line.size() == 4 || line[4] == ',');
    // Inside an item, every line except a WELL line goes to the item's one section, whatever its
    // keyword.
    if (itemType_ != 0 && !wellLine) {
        add(sections_[itemSection_]);
        return;
    }
    const std::string_view keyword = LineKeyword(line);
    if (wellLine) {
        // The well's id is the first field of its WELL line.
        const std::vector<LineField> f = SplitFields(line);
        if (!f.empty()) wellId_.assign(f[0].text);
    }
    // lines of one keyword come together: the last keyword's section is tried first
    if (lastSection_ < sectionCount_ && sections_[lastSection_].key.idKind == 0 &&
        sections_[lastSection_].keyword == keyword) {
        add(sections_[lastSection_]);
        return;
    }
    lastSection_ = StartSection(KeyOf(keyword, ""), keyword, "", "");
    add(sections_[lastSection_]);
}

void ImageTap::Emit(const WellChange& change) {
    // A well with differences is counted as changed; when changes are kept, a failure to save one
    // marks the run failed.
    if (change.AnyDifference()) {
        ++wellsChanged_;
        if (!keepChanges_) return;
        std::string error;
        if (!store_.SaveChange(change, &error)) Fail(error);
    }
    if (writeDiff_ && diff_.IsOpen()) diff_.Write(RenderWell(change) + "\n");
    if (json_ != nullptr) json_->Well(change);
}

void ImageTap::FlushWell() {
    if (!inWell_) return;
    // The per-well state is reset before anything can fail, so the next well starts clean even
    // after a failure.
    inWell_ = false;
    itemType_ = 0;
    lastSection_ = ~std::size_t{0};
    const std::size_t count = sectionCount_;
    sectionCount_ = 0;
    // After a failure no more wells are compared, and their sections are dropped.
    if (failed_) return;
    WellImage& image = stored_;
    bool found = false;
    std::string error;
    // Only the header is read here, since the lines are needed only when a digest differs.
    if (!store_.Load(wsn_, &image, &found, &error, false)) Fail(error);
    if (!found) image = WellImage{};
    // Sections exported as they are stored are known by their digests; the stored
    // lines are read only when some section differs. Sections are matched by their
    // keys (numbers), their texts only where the numbers do not tell.
    auto storedFor = [&](const Tonight& t) -> SectionImage* {
        for (SectionImage& s : image.sections)
            if (t.Is(s.key, s.keyword, s.itemKey)) return &s;
        return nullptr;
    };
    // The well is taken as unchanged only if it has a stored image and each of tonight's sections
    // either matches its stored count, bytes and hash, or is empty with no stored section; stored
    // sections that got no line tonight are not looked at, so they are kept.
    bool same = found;
    for (std::size_t i = 0; i < count && same; ++i) {
        const Tonight& t = sections_[i];
        const SectionImage* stored = storedFor(t);
        if (stored == nullptr) {
            same = t.ends.empty();
        } else {
            same = t.digest.lineCount == stored->lineCount &&
                   t.digest.bytes == stored->bytes &&
                   (t.digest.hash & 0xFFFFFFFFu) == stored->hash;
        }
    }
    if (same) {
        ++wellsCompared_;
        WellChange change;
        change.wsn = wsn_;
        // An unchanged well is emitted with no sections, and its id comes from the stored image
        // when no WELL line named it.
        change.wellId = wellId_.empty() ? image.wellId : wellId_;
        Emit(change);
        return;
    }
    // A well with no stored image has no lines to read; its image stays empty.
    if (found && !store_.ReadLines(wsn_, &image, &error)) {
        Fail(error);
        return;
    }
    WellChange change;
    change.wsn = wsn_;
    change.wellId = wellId_;
    // A new well is always saved, even when none of its sections differs.
    bool modified = !found;
    std::vector<std::size_t> emptied;  // stored sections exported with no lines
    for (std::size_t i = 0; i < count; ++i) {
        Tonight& t = sections_[i];
        SectionImage* stored = storedFor(t);
        const bool have = stored != nullptr;
        if (!have && t.ends.empty()) continue;  // nothing before, nothing now
        std::vector<std::string> lines = t.Lines();
        // The stored item name is used only when tonight's section has none.
        SectionChange s = CompareSection(t.keyword, t.item.empty() && have ? stored->item : t.item,
                                         have ? &stored->lines : nullptr,
                                         have ? stored->taken : 0, lines);
        s.itemKey = t.itemKey;
        // A section whose lines are as stored keeps its image and the day it was taken.
        if (s.rows.empty()) continue;
        modified = true;
        change.sections.push_back(std::move(s));
        // An empty section here always has a stored image, since one absent both before and now
        // was skipped above; its index is kept rather than a pointer because push_back below may
        // move the sections.
        if (lines.empty()) {
            emptied.push_back(static_cast<std::size_t>(stored - image.sections.data()));
        } else if (have) {
            stored->lines = std::move(lines);
            stored->taken = now_;
            stored->item = t.item;
        } else {
            SectionImage added;
            added.keyword = t.keyword;
            added.itemKey = t.itemKey;
            added.item = t.item;
            added.key = t.key;
            added.taken = now_;
            added.lines = std::move(lines);
            image.sections.push_back(std::move(added));
        }
    }
    // emptied sections: their images go
    std::sort(emptied.rbegin(), emptied.rend());
    for (const std::size_t i : emptied)
        image.sections.erase(image.sections.begin() + static_cast<std::ptrdiff_t>(i));
    // A changed well id alone is enough to save the image again.
    if (!wellId_.empty() && image.wellId != wellId_) {
        image.wellId = wellId_;
        modified = true;
    }
    if (change.wellId.empty()) change.wellId = image.wellId;
    if (modified && !store_.Save(wsn_, image, &error)) Fail(error);
    ++wellsCompared_;
    Emit(change);
}

void ImageTap::End(scan::ScanContext& ctx, bool completed) {
    if (!active_) return;
    // The last well is flushed here, and clearing active_ makes any later Section, Line or End
    // call do nothing.
    FlushWell();
    active_ = false;
    if (completed && !failed_) {
        // Wells with images that are no longer in the project: reported once, dropped.
        const std::int32_t count = kovra::SVDBGetWSNCount(1);
        std::vector<std::int32_t> wells(static_cast<std::size_t>(std::max(count, 0)));
        const std::int32_t got = count > 0 ? kovra::SVDBGetWSNListC(wells.data()) : 0;
        wells.resize(static_cast<std::size_t>(std::clamp(got, 0, std::max(count, 0))));
        std::vector<std::int32_t> gone;
        std::string error;
        if (kovra::KOVRA_LastError(nullptr, 0, nullptr, 0) != kovra::KOVRA_DB_OK) {
            Fail("the project's well list could not be read");
        } else if (!store_.ForEachWsn(
                       [&](std::int32_t wsn) {
                           if (!std::binary_search(wells.begin(), wells.end(), wsn))
                               gone.push_back(wsn);
                       },
                       &error)) {
            Fail(error);
        }
        // Each well that is gone is loaded only for its id (a failed load leaves the id empty),
        // then removed and emitted as removed; the loop stops at the first failure.
        for (const std::int32_t wsn : gone) {
            if (failed_) break;
            WellImage image;
            bool found = false;
            WellChange change;
            change.wsn = wsn;
            change.removed = true;
            if (store_.Load(wsn, &image, &found, &error)) change.wellId = image.wellId;
            if (!store_.Remove(wsn, &error)) Fail(error);
            ++wellsRemoved_;
            Emit(change);
        }
    }
    // Publishing goes in a fixed order: the diff file first, then the store's commit, so the store
    // never moves ahead of a diff file that failed. Each committed path is recorded for UndoRun.
    bool published = false;
    if (completed && !failed_) {
        // the diff file first, beside the published .kov; then the store
        published = !writeDiff_ || diff_.Commit();
        if (!published) {
            ctx.LogError("Unable To Write Changes Diff File: " + diffPath_ + " (" +
                         diff_.ErrorText() + ")");
        } else {
            std::string error;
            if (!store_.CommitRun(&error)) {
                published = false;
                ctx.LogError("Well Images Not Kept: " + imagesPath_ + " (" + error + ")");
            } else {
                committed_.push_back(imagesPath_);
            }
        }
    } else if (completed) {
        // A completed run that failed logs the first failure's message.
        ctx.LogError("Well Images Not Kept: " + imagesPath_ + " (" + failure_ + ")");
    }
    // Whatever was not published is undone: the store's run is rolled back and the diff file
    // discarded.
    if (!published) {
        store_.RollbackRun();
        diff_.Discard();
    }
    store_.Close();
    // The project's wells reach the JSON only when the run was published, and the diff path is
    // left empty when no diff file was written.
    if (json_ != nullptr) json_->EndProject(project_, writeDiff_ ? diffPath_ : "", published);
    if (published)
        ctx.LogLine("Well Images: " + std::to_string(wellsCompared_) + " Wells Compared, " +
                    std::to_string(wellsChanged_) + " Changed, " + std::to_string(wellsRemoved_) +
                    " Removed");
}

}  // namespace changes
