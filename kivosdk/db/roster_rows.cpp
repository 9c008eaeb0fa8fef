/*
 * Copies SQL result columns into user, group member and department records by column name, and
 * builds the id lists and UTF-8 text that go with them. Each record type has a static map from
 * column name to a Column, which names the target field and how to read it. The public Read
 * functions pass their map to ReadColumns, which picks the columns between two markers and lets
 * Read store each match. The text helpers below keep no state.
 */
#include "kivosdk/db/roster_rows.h"

#include <string_view>
#include <unordered_map>

namespace KivoSdk {

namespace {

// Where one column goes in a record, and how it is read.
template <typename Record>
struct Column {
    enum Kind { kText, kNumber, kTime, kNumberText };
    // Selects which one of the three member pointers is set; the other two stay null and must not
    // be dereferenced.
    Kind kind { kText };
    std::string Record::*text {};
    int32_t Record::*number {};
    int64_t Record::*time {};
};

// The keys are views that own no text, so they must point at storage that outlives the map, as the
// string literals below do.
template <typename Record>
using ColumnMap = std::unordered_map<std::string_view, Column<Record>>;

template <typename Record>
Column<Record> Text(std::string Record::*field) { return { Column<Record>::kText, field, {}, {} }; }
template <typename Record>
Column<Record> Number(int32_t Record::*field) { return { Column<Record>::kNumber, {}, field, {} }; }
template <typename Record>
Column<Record> Time(int64_t Record::*field) { return { Column<Record>::kTime, {}, {}, field }; }
// An integer column kept in a text field as its decimal text, the form that
// server data carries; NULL gives the empty text.
template <typename Record>
Column<Record> NumberText(std::string Record::*field) { return { Column<Record>::kNumberText, field, {}, {} }; }

template <typename Record>
void Read(const netkit::SqlRow& row, size_t i, Record& record, const Column<Record>& column)
{
    switch (column.kind) {
    case Column<Record>::kText:
        record.*column.text = row.FieldOrEmpty(i);
        break;
    case Column<Record>::kNumber:
        record.*column.number = row.IntField(i);
        break;
    case Column<Record>::kTime:
        record.*column.time = row.Int64Field(i);
        break;
    case Column<Record>::kNumberText:
        // The null test keeps NULL apart from a stored 0, which becomes "0".
        record.*column.text = row.Field(i) ? std::to_string(row.IntField(i)) : std::string();
        break;
    }
}

// Markers bound the columns read, so a joined row holding two records can be split although both
// have a "name". With columns uid, name, gid, name and start "gid", the first two are passed over
// and the last two are read. A start name that never appears reads nothing. Fields without a
// matching column keep their old value, and a repeated column overwrites the earlier one.
template <typename Record>
void ReadColumns(const netkit::SqlRow* row, Record& record, const ColumnMarkers& markers, const ColumnMap<Record>& map)
{
    if (!row)
        return;
    const std::vector<std::string>& names = row->Names();
    bool started = false;
    for (size_t i = 0; i < names.size() && i < row->Size(); ++i) {
        const std::string& name = names[i];
        if (name.empty())
            continue;
        if (!started) {
            // An empty start marker begins at the first named column.
            if (!markers.start.empty() && markers.start != name)
                continue;
            started = true;
        } else if (!markers.stop.empty() && markers.stop == name) {
            // The stop column itself is not read. It is tested only after the start column, so
            // equal markers still read from one occurrence up to the next.
            return;
        }
        auto found = map.find(name);
        if (found != map.end())
            Read(*row, i, record, found->second);
    }
}

} // namespace

void ReadUserColumns(const netkit::SqlRow* row, StRtUser& user, const ColumnMarkers& markers)
{
    using U = StRtUser;
    // Built once, on the first call, then shared by later calls.
    static const ColumnMap<U> map = {
        { "uid", Text(&U::uid) }, { "cid", Text(&U::cid) }, { "name", Text(&U::name) },
        { "mobile", Text(&U::mobile) }, { "mail", Text(&U::mail) }, { "tel", Text(&U::tel) },
        { "fax", Text(&U::fax) }, { "position", Text(&U::position) }, { "signname", Text(&U::signname) },
        { "portraiturl", Text(&U::portraiturl) }, { "pinyin", Text(&U::pinyin) }, { "pyhead", Text(&U::pyhead) },
        { "type", NumberText(&U::type) }, { "status", Text(&U::status) },
        { "createtime", Time(&U::createtime) }, { "updatetime", Time(&U::updatetime) },
    };
    ReadColumns(row, user, markers, map);
}

void ReadGroupUserColumns(const netkit::SqlRow* row, DbGroupUser& member, const ColumnMarkers& markers)
{
    using G = DbGroupUser;
    // The "name" column lands in uname here, unlike in the other two maps.
    static const ColumnMap<G> map = {
        { "gid", Text(&G::gid) }, { "cid", Text(&G::cid) }, { "uid", Text(&G::uid) },
        { "ucid", Text(&G::ucid) }, { "name", Text(&G::uname) },
        { "type", Number(&G::type) }, { "status", Number(&G::status) }, { "sort", Number(&G::sort) },
        { "audio", Number(&G::audio) }, { "share", Number(&G::share) }, { "note", Number(&G::note) },
        { "speak", Number(&G::speak) }, { "avctl", Number(&G::avctl) }, { "video", Number(&G::video) },
        { "createtime", Time(&G::createtime) }, { "updatetime", Time(&G::updatetime) },
    };
    ReadColumns(row, member, markers, map);
}

void ReadDeptColumns(const netkit::SqlRow* row, StRtDept& dept, const ColumnMarkers& markers)
{
    using D = StRtDept;
    static const ColumnMap<D> map = {
        { "did", Text(&D::did) }, { "cid", Text(&D::cid) }, { "name", Text(&D::name) },
        { "pdid", Text(&D::pdid) }, { "pinyin", Text(&D::pinyin) }, { "pyhead", Text(&D::pyhead) },
        { "path", Text(&D::path) }, { "level", Number(&D::level) }, { "sort", Number(&D::sort) },
        { "total", Number(&D::total) }, { "createtime", Time(&D::createtime) }, { "updatetime", Time(&D::updatetime) },
    };
    ReadColumns(row, dept, markers, map);
}

// The comma depends on the list alone, so an empty item added to "a" gives "a,".
void AppendListItem(std::string& list, const std::string& item)
{
    if (!list.empty())
        list += ',';
    list += item;
}

// Builds the inside of an SQL list such as 'a','b'. Null items are skipped, and with nothing left
// the result is empty, which the caller has to allow for.
std::string QuoteIdList(const std::vector<const IRosterItem*>& items)
{
    std::string list;
    for (const IRosterItem* item : items) {
        if (!item)
            continue;
        if (!list.empty())
            list += ',';
        list += '\'';
        for (char c : item->GetId()) {
            // A quote inside an id is doubled so that it does not end the literal: o'k becomes
            // 'o''k'.
            if (c == '\'')
                list += '\'';
            list += c;
        }
        list += '\'';
    }
    return list;
}

std::string JoinWithComma(const std::vector<std::string>& texts)
{
    std::string joined;
    for (const std::string& text : texts)
        AppendListItem(joined, text);
    return joined;
}

// Returns the same pointer, not a copy, or null when the item is null or of another type.
const IRosterItem* CastRosterItem(const IRosterItem* item, int32_t type)
{
    return item && item->GetType() == type ? item : nullptr;
}

std::string Utf16ToUtf8(const char16_t* text)
{
    std::string out;
    if (!text)
        return out;
    // Writes one code point in one to four bytes, six bits in each trailing byte: 0xE9 becomes C3
    // A9.
    auto put = [&out](char32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    };
    for (const char16_t* p = text; *p; ++p) {
        char32_t unit = *p;
        // Reading p[1] stays within the text because *p is not the terminator; at the end p[1] is
        // zero and fails the range test.
        if (unit >= 0xD800 && unit <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80.
            put(0x10000 + ((unit - 0xD800) << 10) + (char32_t(p[1]) - 0xDC00));
            // Steps over the low half, which would otherwise be written again as a lone surrogate.
            ++p;
        } else {
            put(unit); // a lone surrogate keeps its own three-byte code
        }
    }
    return out;
}

} // namespace KivoSdk
