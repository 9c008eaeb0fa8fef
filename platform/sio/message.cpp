/*
 * Implements the socket.io value tree with one final class per kind, each overriding just the
 * accessors that suit it. Callers create nodes through the Make functions, fill them with Set and
 * Append, and read them through the base class, whose defaults answer neutral values. Nodes are
 * held by shared pointers, so one child may sit in several parents at once, and Equal compares two
 * trees by content.
 */
#include "platform/sio/message.h"

namespace sio {
namespace {

// The base readers return references, so their neutral answers need objects that outlive the call.
const std::string kEmptyText;
const std::map<std::string, message::ptr> kEmptyMap;
const std::vector<message::ptr> kEmptyVector;

class object_message final : public message {
public:
    object_message() : message(flag::object) {}
    const std::map<std::string, ptr>& GetMap() const override { return m_map; }
    std::map<std::string, ptr>& Map() override { return m_map; }

private:
    std::map<std::string, ptr> m_map;
};

class array_message final : public message {
public:
    array_message() : message(flag::array) {}
    const std::vector<ptr>& GetVector() const override { return m_items; }
    std::vector<ptr>& Vector() override { return m_items; }

private:
    std::vector<ptr> m_items;
};

class string_message final : public message {
public:
    explicit string_message(std::string text) : message(flag::string), m_text(std::move(text)) {}
    const std::string& GetString() const override { return m_text; }

private:
    std::string m_text;
};

class int_message final : public message {
public:
    explicit int_message(int64_t v) : message(flag::integer), m_value(v) {}
    int64_t GetInt() const override { return m_value; }
    // An integer also reads as a double; beyond 2^53 the result may be rounded.
    double GetDouble() const override { return static_cast<double>(m_value); }

private:
    int64_t m_value;
};

class double_message final : public message {
public:
    explicit double_message(double v) : message(flag::double_), m_value(v) {}
    double GetDouble() const override { return m_value; }
    // The cast drops the fraction: 2.9 reads as 2 and -2.9 as -2.
    int64_t GetInt() const override { return static_cast<int64_t>(m_value); }

private:
    double m_value;
};

class bool_message final : public message {
public:
    explicit bool_message(bool v) : message(flag::boolean), m_value(v) {}
    bool GetBool() const override { return m_value; }

private:
    bool m_value;
};

class null_message final : public message {
public:
    null_message() : message(flag::null) {}
};

class binary_message final : public message {
public:
    // A null pointer becomes an empty string here, so GetBinary of a binary message is never null.
    // Equal relies on this when it dereferences the result unchecked.
    explicit binary_message(std::shared_ptr<const std::string> bytes)
        : message(flag::binary), m_bytes(bytes ? std::move(bytes) : std::make_shared<const std::string>())
    {
    }
    std::shared_ptr<const std::string> GetBinary() const override { return m_bytes; }

private:
    std::shared_ptr<const std::string> m_bytes;
};

} // namespace

message::list::list(const std::string& text) { push(text); }
void message::list::push(const std::string& text) { m_items.push_back(MakeString(text)); }

message::ptr message::list::ToArray() const
{
    // Only the pointers are copied: later pushes to the list do not reach the array, while a
    // change inside an item shows in both.
    auto array = MakeArray();
    array->Vector() = m_items;
    return array;
}

const std::string& message::GetString() const { return kEmptyText; }
const std::map<std::string, message::ptr>& message::GetMap() const { return kEmptyMap; }
const std::vector<message::ptr>& message::GetVector() const { return kEmptyVector; }

// Writing into a message of another kind is a programming error; the writes go
// to a scratch container so that they cannot corrupt shared state.
std::map<std::string, message::ptr>& message::Map()
{
    // There is one container per thread, emptied at each call, so what one misplaced write leaves
    // behind is gone before the next.
    thread_local std::map<std::string, ptr> scratch;
    scratch.clear();
    return scratch;
}
std::vector<message::ptr>& message::Vector()
{
    thread_local std::vector<ptr> scratch;
    scratch.clear();
    return scratch;
}

// Needs no check of the kind, because GetMap answers the empty map for anything but an object. A
// member made with MakeNull is found as a message, unlike an absent key, which gives a null
// pointer.
message::ptr message::Find(const std::string& key) const
{
    const auto& map = GetMap();
    auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
}

std::string message::StringAt(const std::string& key) const
{
    auto m = Find(key);
    return m && m->Is(flag::string) ? m->GetString() : std::string();
}

message::ptr message::MakeObject() { return std::make_shared<object_message>(); }
message::ptr message::MakeArray() { return std::make_shared<array_message>(); }
message::ptr message::MakeString(std::string text) { return std::make_shared<string_message>(std::move(text)); }
message::ptr message::MakeInt(int64_t value) { return std::make_shared<int_message>(value); }
message::ptr message::MakeDouble(double value) { return std::make_shared<double_message>(value); }
message::ptr message::MakeBool(bool value) { return std::make_shared<bool_message>(value); }
message::ptr message::MakeNull() { return std::make_shared<null_message>(); }
message::ptr message::MakeBinary(std::shared_ptr<const std::string> bytes)
{
    return std::make_shared<binary_message>(std::move(bytes));
}
message::ptr message::MakeBinary(std::string bytes)
{
    return MakeBinary(std::make_shared<const std::string>(std::move(bytes)));
}

// A null pointer is ignored: an existing key keeps its old value and a new key is not created. To
// store a null value, pass MakeNull().
message& message::Set(const std::string& key, ptr value)
{
    if (value)
        Map()[key] = std::move(value);
    return *this;
}

message& message::Append(ptr value)
{
    if (value)
        Vector().push_back(std::move(value));
    return *this;
}

bool Equal(const message::ptr& a, const message::ptr& b)
{
    // Two null pointers are equal, and a null never equals a message. Past this test both can be
    // dereferenced.
    if (!a || !b)
        return a == b;
    if (a->Kind() != b->Kind())
        return false;
    switch (a->Kind()) {
    case message::flag::object: {
        const auto& x = a->GetMap();
        const auto& y = b->GetMap();
        if (x.size() != y.size())
            return false;
        // The maps iterate in key order, so equal ones pair up step by step in whatever order they
        // were filled. The size check above keeps j from running past its end.
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
            if (i->first != j->first || !Equal(i->second, j->second))
                return false;
        return true;
    }
    case message::flag::array: {
        const auto& x = a->GetVector();
        const auto& y = b->GetVector();
        if (x.size() != y.size())
            return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (!Equal(x[i], y[i]))
                return false;
        return true;
    }
    case message::flag::string: return a->GetString() == b->GetString();
    case message::flag::integer: return a->GetInt() == b->GetInt();
    // The comparison is exact, with no tolerance; NaN differs even from itself.
    case message::flag::double_: return a->GetDouble() == b->GetDouble();
    case message::flag::boolean: return a->GetBool() == b->GetBool();
    case message::flag::null: return true;
    case message::flag::binary: return *a->GetBinary() == *b->GetBinary();
    }
    return false;
}

} // namespace sio
