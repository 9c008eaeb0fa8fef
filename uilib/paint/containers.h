#pragma once
// CxL: the library's small containers of 32-bit values. A chain of heap nodes
// between two end markers; the vector form also keeps the node pointers in an
// array, in insertion order, for access by index. The array grows one slot at
// a time and keeps a free slot after every add. Values are stored as they are
// (for a pointer type the pointer, never what it points to).
//
// A container belongs to one control and is used on the UI thread only. Not
// copyable: it owns raw nodes.

#include <cstdint>
#include <new>

namespace CxL {

template <class T>
class CxItem {
public:
    virtual ~CxItem() = default;
    virtual T* Value() = 0;
    virtual CxItem* Previous() = 0;
    virtual CxItem* Next() = 0;
    virtual void SetValue(const T& value) = 0;
    virtual void SetPrevious(CxItem* item) = 0;
    virtual void SetNext(CxItem* item) = 0;
};

template <class T>
class CxNorMalItem : public CxItem<T> {
public:
    explicit CxNorMalItem(int32_t endMarker = 0)
        : m_endMarker(endMarker)
    {
    }
    T* Value() override { return &m_value; }
    CxItem<T>* Previous() override { return m_previous; }
    CxItem<T>* Next() override { return m_next; }
    void SetValue(const T& value) override { m_value = value; }
    void SetPrevious(CxItem<T>* item) override { m_previous = item; }
    void SetNext(CxItem<T>* item) override { m_next = item; }
    int32_t EndMarker() const { return m_endMarker; }

private:
    int32_t m_endMarker { 0 };
    T m_value {}; // a colour starts as opaque black, a pointer as null
    CxItem<T>* m_previous { nullptr };
    CxItem<T>* m_next { nullptr };
};

// One node pointer. A null iterator (no node) is what erasing the end gives.
template <class T>
class CxIterator {
public:
    CxIterator() = default;
    explicit CxIterator(CxItem<T>* node)
        : m_node(node)
    {
    }
    CxIterator& operator++()
    {
        m_node = m_node->Next();
        return *this;
    }
    T& operator*() const { return *m_node->Value(); }
    T* operator->() const { return m_node->Value(); }
    CxItem<T>* Node() const { return m_node; }
    bool IsNull() const { return m_node == nullptr; }
    friend bool operator==(const CxIterator& a, const CxIterator& b) { return a.m_node == b.m_node; }

private:
    CxItem<T>* m_node { nullptr };
};

template <class T>
class CxContainer {
public:
    using Iterator = CxIterator<T>;
    virtual ~CxContainer() = default;
    virtual Iterator Erase(Iterator it) = 0;
    virtual Iterator Begin() = 0;
    virtual Iterator End() = 0;
    virtual void Clear() = 0;
    virtual int32_t Size() = 0;
};

namespace detail {

template <class T>
void LinkBefore(CxItem<T>* node, CxItem<T>* tail)
{
    CxItem<T>* last = tail->Previous();
    node->SetPrevious(last);
    node->SetNext(tail);
    last->SetNext(node);
    tail->SetPrevious(node);
}

template <class T>
void Unlink(CxItem<T>* node)
{
    node->Previous()->SetNext(node->Next());
    node->Next()->SetPrevious(node->Previous());
}

} // namespace detail

template <class T>
class CxVector : public CxContainer<T> {
public:
    using Iterator = CxIterator<T>;

    CxVector() { MakeEnds(); }
    explicit CxVector(int32_t capacity) { Reset(capacity); }
    ~CxVector() override { FreeAll(); }
    CxVector(const CxVector&) = delete;
    CxVector& operator=(const CxVector&) = delete;

    // Frees every value node and the array, and starts over with `capacity` slots.
    void Reset(int32_t capacity)
    {
        FreeAll();
        MakeEnds();
        m_capacity = capacity > 0 ? capacity : 0;
        if (m_capacity > 0)
            m_items = new (std::nothrow) CxItem<T>*[m_capacity]();
    }

    // Appends; End() when the array could not grow (nothing is added then).
    Iterator Add(const T& value)
    {
        if (m_count + 1 >= m_capacity && !Grow())
            return End();
        if (!m_items)
            return End();
        auto* node = new CxNorMalItem<T>();
        node->SetValue(value);
        m_items[m_count++] = node;
        detail::LinkBefore<T>(node, m_tail);
        return Iterator(node);
    }

    // The caller keeps the index below Size().
    T* At(int32_t index) { return m_items[index]->Value(); }

    Iterator Erase(Iterator it) override
    {
        if (it == End() || it.IsNull())
            return Iterator();
        CxItem<T>* node = it.Node();
        Iterator following(node->Next());
        for (int32_t i = 0; i < m_count; ++i) {
            if (m_items[i] != node)
                continue;
            detail::Unlink(node);
            delete node;
            for (int32_t k = i; k + 1 < m_count; ++k)
                m_items[k] = m_items[k + 1];
            m_items[--m_count] = nullptr;
            break;
        }
        return following;
    }

    Iterator Begin() override { return Iterator(m_head->Next()); }
    Iterator End() override { return Iterator(m_tail); }
    int32_t Size() override { return m_count; }
    int32_t Capacity() const { return m_capacity; }
    // Empties the vector; the array keeps its size.
    void Clear() override { Reset(m_capacity); }

private:
    void MakeEnds()
    {
        m_head = new CxNorMalItem<T>();
        m_tail = new CxNorMalItem<T>();
        m_head->SetNext(m_tail);
        m_tail->SetPrevious(m_head);
    }

    void FreeAll()
    {
        for (int32_t i = 0; m_items && i < m_count; ++i)
            delete m_items[i];
        delete[] m_items;
        m_items = nullptr;
        m_count = 0;
        delete m_head;
        delete m_tail;
        m_head = m_tail = nullptr;
    }

    // One more slot; on failure the old array stays as it was.
    bool Grow()
    {
        auto* grown = new (std::nothrow) CxItem<T>*[m_capacity + 1]();
        if (!grown)
            return false;
        for (int32_t i = 0; m_items && i < m_count; ++i)
            grown[i] = m_items[i];
        delete[] m_items;
        m_items = grown;
        ++m_capacity;
        return true;
    }

    int32_t m_count { 0 };
    int32_t m_capacity { 0 };
    CxItem<T>** m_items { nullptr };
    CxItem<T>* m_head { nullptr };
    CxItem<T>* m_tail { nullptr };
};

template <class T>
class CxList : public CxContainer<T> {
public:
    using Iterator = CxIterator<T>;

    CxList()
    {
        m_head->SetNext(m_tail);
        m_tail->SetPrevious(m_head);
    }
    ~CxList() override
    {
        Clear();
        delete m_head;
        delete m_tail;
    }
    CxList(const CxList&) = delete;
    CxList& operator=(const CxList&) = delete;

    void PushBack(const T& value)
    {
        auto* node = new CxNorMalItem<T>();
        node->SetValue(value);
        detail::LinkBefore<T>(node, m_tail);
        ++m_count;
    }

    // Returns the following iterator; End() (a caller's slip) gives a null iterator.
    Iterator Erase(Iterator it) override
    {
        if (it == End() || it.IsNull())
            return Iterator();
        CxItem<T>* node = it.Node();
        Iterator following(node->Next());
        detail::Unlink(node);
        delete node;
        --m_count;
        return following;
    }

    Iterator Begin() override { return Iterator(m_head->Next()); }
    Iterator End() override { return Iterator(m_tail); }
    int32_t Size() override { return m_count; }
    void Clear() override
    {
        for (Iterator it = Begin(); it != End();)
            it = Erase(it);
    }

private:
    int32_t m_count { 0 };
    CxItem<T>* m_head { new CxNorMalItem<T>(1) };
    CxItem<T>* m_tail { new CxNorMalItem<T>(1) };
};

} // namespace CxL
