#pragma once
// The value tree of socket.io bodies and acknowledgements: object, array,
// string, integer, double, boolean, null and binary. Messages are shared and
// not locked: build one on one thread, then hand it on and only read it.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sio {

class message {
public:
    enum class flag { object, array, string, integer, double_, boolean, null, binary };
    using ptr = std::shared_ptr<message>;

    // An argument list of one event or one acknowledgement.
    class list {
    public:
        list() = default;
        list(ptr m) { push(std::move(m)); }
        list(const std::string& text);
        list(const char* text) : list(std::string(text)) {}
        list(std::initializer_list<ptr> items) : m_items(items) {}

        void push(ptr m)
        {
            if (m)
                m_items.push_back(std::move(m));
        }
        void push(const std::string& text);
        size_t size() const { return m_items.size(); }
        bool empty() const { return m_items.empty(); }
        const ptr& operator[](size_t i) const { return m_items[i]; }
        const ptr& at(size_t i) const { return m_items.at(i); }
        std::vector<ptr>::const_iterator begin() const { return m_items.begin(); }
        std::vector<ptr>::const_iterator end() const { return m_items.end(); }
        // One array message holding the items (shares them, copies nothing).
        ptr ToArray() const;

    private:
        std::vector<ptr> m_items;
    };

    virtual ~message() = default;
    flag Kind() const { return m_flag; }
    bool Is(flag f) const { return m_flag == f; }

    // Readers answer a neutral value (empty, 0, false) for a message of another kind.
    virtual const std::string& GetString() const;
    virtual int64_t GetInt() const { return 0; }
    virtual double GetDouble() const { return 0; }
    virtual bool GetBool() const { return false; }
    virtual std::shared_ptr<const std::string> GetBinary() const { return nullptr; }
    virtual const std::map<std::string, ptr>& GetMap() const;
    virtual const std::vector<ptr>& GetVector() const;
    virtual std::map<std::string, ptr>& Map();
    virtual std::vector<ptr>& Vector();

    // Object members: Find answers null when absent or not an object.
    ptr Find(const std::string& key) const;
    bool Has(const std::string& key) const { return Find(key) != nullptr; }
    // Member's text when it is a string, else empty.
    std::string StringAt(const std::string& key) const;

    static ptr MakeObject();
    static ptr MakeArray();
    static ptr MakeString(std::string text);
    static ptr MakeInt(int64_t value);
    static ptr MakeDouble(double value);
    static ptr MakeBool(bool value);
    static ptr MakeNull();
    static ptr MakeBinary(std::shared_ptr<const std::string> bytes);
    static ptr MakeBinary(std::string bytes);

    // Object and array builders; both answer the message itself.
    message& Set(const std::string& key, ptr value);
    message& Set(const std::string& key, std::string text) { return Set(key, MakeString(std::move(text))); }
    message& Set(const std::string& key, const char* text) { return Set(key, MakeString(text)); }
    message& Append(ptr value);

protected:
    explicit message(flag f) : m_flag(f) {}

private:
    flag m_flag;
};

// Equal kinds and equal contents, deep; a double never equals an integer.
bool Equal(const message::ptr& a, const message::ptr& b);

} // namespace sio
