#pragma once
// The delegates of timers and deferred calls: an LFuction takes one
// W_L_PARAM by reference; an LFuctionHolder owns one and hands the ownership
// on when copied. The object bound into a CMemberMethod is not owned: its
// owner cancels the timer that holds the delegate before freeing it.

#include "uilib/base/ctrl_data.h"

#include <cstdint>
#include <functional>

// The parameter record of timer tasks and deferred calls.
class W_L_PARAM : public ICtrlData {
public:
    int32_t value1 { 0 };
    int32_t value2 { 0 };
    int32_t value3 { 0 };
    int32_t value4 { 0 };
    std::function<void()> call;
};

class LFuction {
public:
    virtual ~LFuction() = default;
    virtual int Kind() const = 0;
    virtual void Invoke(W_L_PARAM& param) = 0;
};

template <class T>
class CMemberMethod : public LFuction {
public:
    using Method = void (T::*)(W_L_PARAM&);
    CMemberMethod(T* object, Method method)
        : m_object(object)
        , m_method(method)
    {
    }
    int Kind() const override { return 0; }
    void Invoke(W_L_PARAM& param) override
    {
        if (m_object)
            (m_object->*m_method)(param);
    }

private:
    T* m_object;
    Method m_method;
};

class GlFunction01 : public LFuction {
public:
    using Function = void (*)(W_L_PARAM&);
    explicit GlFunction01(Function function)
        : m_function(function)
    {
    }
    int Kind() const override { return 3; }
    void Invoke(W_L_PARAM& param) override
    {
        if (m_function)
            m_function(param);
    }

private:
    Function m_function;
};

class LFuctionHolder {
public:
    LFuctionHolder() = default;
    explicit LFuctionHolder(LFuction* fn)
        : fn(fn)
    {
    }
    // Copying moves the delegate: the source keeps the pointer but no longer owns it.
    LFuctionHolder(const LFuctionHolder& other)
        : fn(other.fn)
        , owns(other.owns)
    {
        other.owns = false;
    }
    LFuctionHolder& operator=(const LFuctionHolder& other)
    {
        if (this != &other) {
            Reset();
            fn = other.fn;
            owns = other.owns;
            other.owns = false;
        }
        return *this;
    }
    ~LFuctionHolder() { Reset(); }

    void Invoke(W_L_PARAM& param) const
    {
        if (fn)
            fn->Invoke(param);
    }
    bool Empty() const { return fn == nullptr; }
    bool Owns() const { return owns; }

    LFuction* fn { nullptr };
    mutable bool owns { true };

private:
    void Reset()
    {
        if (owns && fn)
            delete fn;
        fn = nullptr;
    }
};

inline LFuctionHolder MakeLFuction(void (*function)(W_L_PARAM&))
{
    return LFuctionHolder(new GlFunction01(function));
}

template <class T>
LFuctionHolder MakeLFuction(T* object, void (T::*method)(W_L_PARAM&))
{
    return LFuctionHolder(new CMemberMethod<T>(object, method));
}
