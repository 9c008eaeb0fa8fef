#pragma once
// ICtrlData: the identity and caller data that every control, window and
// timer parameter record carries (an id, a data value, a text key and a
// shared attachment of any type) and the keyed store (CxData) that check
// items and choice boxes keep their state and ids in. Plain values; no thread affinity of their own.

#include <any>
#include <map>
#include <memory>
#include <string>

// One value stored in a CxData under a key.
class IData {
public:
    virtual ~IData() = default;
    virtual void* Value() = 0;
};

template <class T>
class StData : public IData {
public:
    explicit StData(T value)
        : m_value(std::move(value))
    {
    }
    void* Value() override { return &m_value; }

private:
    T m_value;
};

class CxData {
public:
    // Replaces (and frees) a record stored earlier under the key.
    void SetData(const std::string& key, std::unique_ptr<IData> record) { m_records[key] = std::move(record); }
    // The value behind the key, or null.
    void* GetData(const std::string& key) const
    {
        auto it = m_records.find(key);
        return it == m_records.end() || !it->second ? nullptr : it->second->Value();
    }

private:
    std::map<std::string, std::unique_ptr<IData>> m_records;
};

class ICtrlData {
public:
    ICtrlData() = default;
    ICtrlData(const ICtrlData&) = default;
    ICtrlData& operator=(const ICtrlData&) = default;
    virtual ~ICtrlData() = default;
    virtual void SetId(int id) { m_id = id; }

    int GetId() const { return m_id; }
    void SetData(int data) { m_data = data; }
    int GetData() const { return m_data; }
    std::wstring& GetKey() { return m_key; }
    const std::wstring& GetKey() const { return m_key; }
    void SetKey(const std::wstring& key) { m_key = key; }
    const std::shared_ptr<void>& GetAttachment() const { return m_attachment; }
    void SetAttachment(std::shared_ptr<void> attachment) { m_attachment = std::move(attachment); }

    // The keyed store ("Status", "NAME", ...), made on the first write.
    const std::shared_ptr<CxData>& GetStore() const { return m_store; }
    // The value stored under the key, or null without a store or such a key.
    void* GetNamedData(const std::string& key) const { return m_store ? m_store->GetData(key) : nullptr; }
    template <class T>
    void SetNamedData(const std::string& key, T value)
    {
        if (!m_store)
            m_store = std::make_shared<CxData>();
        m_store->SetData(key, std::make_unique<StData<T>>(std::move(value)));
    }

private:
    int m_id { 0 };
    int m_data { 0 };
    std::wstring m_key;
    std::shared_ptr<void> m_attachment;
    std::shared_ptr<CxData> m_store;
};

