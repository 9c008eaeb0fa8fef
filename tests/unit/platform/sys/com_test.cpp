/*
 * Tests the sys layer's COM-style calls: GUID text, result texts, global memory handles, class
 * registration, variants, and streams and storages kept in global memory. Two small counted
 * classes, an object and a factory, stand in for real components; their live and refs counters
 * show whether a call kept or dropped a reference. The memory and storage tests do the same with
 * GlobalBlockCount, taken before the work and compared at the end. Registrations outlive a single
 * call, so the test that makes them also removes them.
 */
#include "platform/sys/com.h"
#include "platform/sys/com_automation.h"
#include "platform/sys/com_classes.h"
#include "platform/sys/global_memory.h"
#include "platform/sys/ole_storage.h"
#include "platform/sys/ole_transfer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace sys;

namespace {

std::string Narrow(const std::u16string& s)
{
    return std::string(s.begin(), s.end()); // GUID texts are ASCII
}

// A plain counted object that answers IUnknown and, when asked to, one more
// interface; it counts live instances so tests can see leaks.
struct Counted : IRunnableObject {
    // Shared by all instances, so a test that expects an exact number must first have released the
    // objects it made earlier.
    static inline int live = 0;
    // A new object already counts one reference (refs starts at 1), which belongs to whoever
    // called new.
    explicit Counted(bool runnable = false) : m_runnable(runnable) { ++live; }
    virtual ~Counted() { --live; }

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        // The class always derives from IRunnableObject but admits it only when m_runnable is set,
        // so one type can play both the runnable and the plain object.
        if (iid == IID_IUnknown || (m_runnable && iid == IID_IRunnableObject)) {
            *out = static_cast<IRunnableObject*>(this);
            // The pointer handed out carries a reference of its own, which the caller must
            // release.
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override
    {
        // The count is copied first because refs no longer exists once the object has deleted
        // itself.
        ULONG left = --refs;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT GetRunningClass(CLSID*) override { return E_NOTIMPL; }
    HRESULT Run(IBindCtx*) override { ++runs; return S_OK; }
    // Stays 0 even after Run, so a test can tell the object's own answer from the 1 reported for
    // objects that are not runnable.
    BOOL IsRunning() override { return 0; }
    HRESULT LockRunning(BOOL lock, BOOL) override { locked = lock; return S_OK; }
    HRESULT SetContainedObject(BOOL c) override { contained = c; return S_OK; }

    ULONG refs { 1 };
    int runs { 0 };
    BOOL locked { 0 };
    BOOL contained { 0 };

private:
    bool m_runnable;
};

// Class object that makes plain Counted instances. It follows the same reference rules as Counted
// and has its own live counter, so a leaked factory is not mistaken for a leaked object.
struct Factory : IClassFactory {
    static inline int live = 0;
    Factory() { ++live; }
    virtual ~Factory() { --live; }
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override
    {
        ULONG left = --refs;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        // An outer object would mean aggregation, which Counted has no support for.
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* object = new Counted;
        HRESULT hr = object->QueryInterface(iid, out);
        // Gives up the reference from new. If the query succeeded the count goes 1, 2, 1 and the
        // caller holds the last one; if it failed the count goes 1, 0 and the object is deleted
        // here, so an unsupported interface leaks nothing.
        object->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
    ULONG refs { 1 };
};

constexpr CLSID kImageControl = MakeGuid("5A43BC20-F029-4ED0-BB64-44E48EED2B7B");

} // namespace

TEST(ComGuid, IdsOfTheProgramRoundTripThroughTheirText)
{
    const GUID ids[] = {
        kImageControl,
        MakeGuid("E7491527-BEAF-4F24-8D47-746E7563701A"),
        MakeGuid("B7D727C5-B389-42E3-9DA4-2CB67E49EEF5"),
        MakeGuid("C5BDD8D0-D26E-11CE-A89E-00AA006CADC5"),
        MakeGuid("F6642620-D266-11CE-A89E-00AA006CADC5"),
        IID_IUnknown,
        IID_IClassFactory,
        GUID_NULL,
    };
    for (const GUID& id : ids) {
        // 32 hex digits, 4 dashes and 2 braces make 38 characters, and the terminator makes 39.
        // The returned length counts the terminator too.
        OLECHAR text[39];
        ASSERT_EQ(StringFromGUID2(id, text, 39), 39);
        CLSID back;
        EXPECT_EQ(CLSIDFromString(text, &back), S_OK) << Narrow(text);
        EXPECT_EQ(back, id) << Narrow(text);
    }
    EXPECT_EQ(GuidText(kImageControl), u"{5A43BC20-F029-4ED0-BB64-44E48EED2B7B}");
    // One unit short: the text would fit but its terminator would not, so the call reports 0.
    OLECHAR small[38];
    EXPECT_EQ(StringFromGUID2(kImageControl, small, 38), 0);
}

TEST(ComGuid, OurTextAndBytesAgreeWithPythonsUuid)
{
    // Python reads the text and prints the bytes in memory order (bytes_le).
    GUID id = MakeGuid("E7491527-BEAF-4F24-8D47-746E7563701A");
    // In memory the first three fields are little-endian and the last eight bytes keep their text
    // order. E7491527-BEAF-4F24 is therefore stored as 27 15 49 e7 af be 24 4f, a swap that a text
    // round trip alone could not verify.
    std::string cmd = "python3 -c \"import uuid,sys; print(uuid.UUID(sys.argv[1]).bytes_le.hex())\" '"
        + Narrow(GuidText(id)) + "'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[64] = {};
    ASSERT_NE(fgets(buf, sizeof buf, p), nullptr);
    pclose(p);
    std::string ours;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&id);
    for (int i = 0; i < 16; ++i) {
        char h[3];
        std::snprintf(h, sizeof h, "%02x", bytes[i]);
        ours += h;
    }
    // Only the 32 hex digits are compared, as fgets also keeps the newline that print adds.
    EXPECT_EQ(std::string(buf, 32), ours);
}

TEST(ComGuid, OnlyTheBracedFormIsAClassString)
{
    struct Row {
        const char16_t* text;
        HRESULT expected;
    };
    const Row rows[] = {
        { u"{5a43bc20-f029-4ed0-bb64-44e48eed2b7b}", S_OK },      // a 36-character key in braces
        { u"{3f2504e0-4f89-11d3-9a0c-0305e82c3301}", S_OK },
        { u"5A43BC20-F029-4ED0-BB64-44E48EED2B7B", CO_E_CLASSSTRING },   // no braces
        { u"{5A43BC20-F029-4ED0-BB64-44E48EED2B7}", CO_E_CLASSSTRING },  // one short
        { u"{5A43BC20-F029-4ED0-BB64-44E48EED2B7BB}", CO_E_CLASSSTRING }, // one long
        { u"{5A43BC20-F029-4ED0-BB64-44E48EED2B7G}", CO_E_CLASSSTRING }, // not hex
        { u"{5A43BC20+F029-4ED0-BB64-44E48EED2B7B}", CO_E_CLASSSTRING }, // wrong separator
        { u"{会A43BC20-F029-4ED0-BB64-44E48EED2B7B}", CO_E_CLASSSTRING },
        { u"{hello}", CO_E_CLASSSTRING },
        { u"", CO_E_CLASSSTRING },
        { nullptr, CO_E_CLASSSTRING },
    };
    for (const Row& row : rows) {
        // Starts as a real id, so the null check below proves that a failed parse overwrites the
        // output and does not leave the old value behind.
        CLSID id = kImageControl;
        EXPECT_EQ(CLSIDFromString(row.text, &id), row.expected) << (row.text ? Narrow(row.text) : "null");
        if (row.expected != S_OK) {
            EXPECT_EQ(id, CLSID_NULL);
        }
    }
    CLSID id;
    // Hex digits are read without regard to case: the lower-case text gives the same id as the
    // upper-case constant.
    ASSERT_EQ(CLSIDFromString(u"{5a43bc20-f029-4ed0-bb64-44e48eed2b7b}", &id), S_OK);
    EXPECT_EQ(id, kImageControl);
}

TEST(ComResult, TextsOfTheResultsTheProgramShows)
{
    struct Row {
        HRESULT hr;
        const char* text;
    };
    // The last two rows are codes without a text of their own. They fall back to the number as
    // eight hex digits, zero-padded, for failure and success codes alike.
    const Row rows[] = {
        { E_NOINTERFACE, "No such interface supported" },
        { E_FAIL, "Unspecified error" },
        { E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation." },
        { CLASS_E_CLASSNOTAVAILABLE, "ClassFactory cannot supply requested class" },
        { REGDB_E_CLASSNOTREG, "Class not registered" },
        { CO_E_CLASSSTRING, "Invalid class string" },
        { int32_t(0x8000ABCD), "Unknown error 0x8000ABCD" },
        { 0x00000007, "Unknown error 0x00000007" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(HResultText(row.hr), row.text);
    // S_FALSE is a success code although it is not S_OK, so comparing with S_OK is no substitute
    // for Succeeded.
    EXPECT_TRUE(Succeeded(S_FALSE));
    EXPECT_TRUE(Failed(E_FAIL));
}

TEST(GlobalMemory, ZeroInitSizeAndLockAgree)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 100);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalSize(h), 100u);
    auto* p = static_cast<uint8_t*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(p[i], 0) << i;
    std::memset(p, 0xAB, 100);
    // Locks are counted. The two locks make 2; the first unlock leaves 1 and returns true, the
    // second leaves 0 and returns false. False therefore means "no longer locked" as well as "was
    // not locked", as the third unlock shows.
    EXPECT_EQ(GlobalLock(h), p);      // a second lock, same bytes
    EXPECT_TRUE(GlobalUnlock(h));     // still locked once
    EXPECT_EQ(GlobalReAlloc(h, 200, GMEM_ZEROINIT), nullptr) << "a locked block does not move";
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_FALSE(GlobalUnlock(h)) << "not locked any more";
    // Once unlocked the block may grow, and it keeps its handle. The address may have changed, so
    // the pointer is fetched again below.
    ASSERT_EQ(GlobalReAlloc(h, 200, GMEM_ZEROINIT), h);
    EXPECT_EQ(GlobalSize(h), 200u);
    p = static_cast<uint8_t*>(GlobalLock(h));
    // Index 99 is the last of the old 100 bytes and keeps its content; index 100 is the first new
    // one and is zeroed because of GMEM_ZEROINIT.
    EXPECT_EQ(p[99], 0xAB);
    EXPECT_EQ(p[100], 0);
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalMemory, FreedOrMadeUpHandlesAreRefused)
{
    HGLOBAL freed = GlobalAlloc(GMEM_FIXED, 16);
    ASSERT_EQ(GlobalFree(freed), nullptr);
    HGLOBAL madeUp = reinterpret_cast<HGLOBAL>(uintptr_t(0x12345));
    int onStack = 0;
    HGLOBAL aPointer = reinterpret_cast<HGLOBAL>(&onStack);
    // Four ways to be no handle: already freed, an invented number, the address of an ordinary
    // variable, and null. Each call has to recognise them without touching the memory they might
    // point to.
    for (HGLOBAL h : { freed, madeUp, aPointer, HGLOBAL(nullptr) }) {
        EXPECT_EQ(GlobalLock(h), nullptr);
        EXPECT_FALSE(GlobalUnlock(h));
        EXPECT_EQ(GlobalSize(h), 0u);
        EXPECT_EQ(GlobalFree(h), h) << "free gives a handle it refuses back";
        EXPECT_EQ(GlobalReAlloc(h, 8, 0), nullptr);
        EXPECT_FALSE(IsGlobalHandle(h));
    }
    HGLOBAL next = GlobalAlloc(GMEM_FIXED, 16);
    // A stale handle kept by some caller must not silently name a newer block.
    EXPECT_NE(next, freed) << "numbers are not reused";
    GlobalFree(next);
}

TEST(GlobalMemory, HandlesMayBeUsedFromSeveralThreads)
{
    // Compared with the count at the start and not with zero, so blocks held elsewhere in the
    // process do not disturb the result.
    size_t before = GlobalBlockCount();
    auto work = [] {
        for (int i = 0; i < 200; ++i) {
            HGLOBAL h = GlobalAlloc(GHND, 64);
            auto* p = static_cast<char*>(GlobalLock(h));
            p[0] = char(i);
            GlobalUnlock(h);
            // The copy is a block of its own, so the original can be freed first and both need a
            // GlobalFree.
            HGLOBAL copy = GlobalCopy(h, 0);
            GlobalFree(h);
            GlobalFree(copy);
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(GlobalBlockCount(), before);
}

TEST(GlobalMemory, DuplicateCopiesAndReleaseFreesOrHandsBack)
{
    size_t before = GlobalBlockCount();
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 5);
    std::memcpy(GlobalLock(h), "hello", 5);
    GlobalUnlock(h);

    // The data is copied as bytes whatever the format says: five bytes stay five, although that is
    // no whole number of UTF-16 units.
    HGLOBAL copy = OleDuplicateData(h, CF_UNICODETEXT, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, h);
    EXPECT_EQ(GlobalSize(copy), 5u);
    EXPECT_EQ(std::memcmp(GlobalLock(copy), "hello", 5), 0);
    GlobalUnlock(copy);
    EXPECT_EQ(OleDuplicateData(h, CF_BITMAP, 0), nullptr) << "GDI formats are not global memory";

    STGMEDIUM owned;
    owned.tymed = TYMED_HGLOBAL;
    owned.hGlobal = copy;
    // With no pUnkForRelease the medium owns its block, so releasing it frees the memory and
    // resets both fields.
    ReleaseStgMedium(&owned);
    EXPECT_FALSE(IsGlobalHandle(copy));
    EXPECT_EQ(owned.tymed, TYMED_NULL);
    EXPECT_EQ(owned.hGlobal, nullptr);

    auto* keeper = new Counted;
    // The count is now 2. ReleaseStgMedium takes one, and the other keeps the object alive so that
    // refs can still be read.
    keeper->AddRef(); // one for us to look at it after
    STGMEDIUM lent;
    lent.tymed = TYMED_HGLOBAL;
    lent.hGlobal = h;
    lent.pUnkForRelease = keeper;
    // A pUnkForRelease changes who cleans up: the medium releases that object and leaves the block
    // alone, which is why h is freed by hand below.
    ReleaseStgMedium(&lent);
    EXPECT_EQ(keeper->refs, 1u) << "the release object got its release";
    EXPECT_TRUE(IsGlobalHandle(h)) << "and the data stayed its owner's";
    keeper->Release();
    GlobalFree(h);

    IStream* stream = nullptr;
    // The null handle makes the stream allocate its own block, and the 1 makes it free that block
    // when it goes.
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, 1, &stream), S_OK);
    STGMEDIUM streamMedium;
    streamMedium.tymed = TYMED_ISTREAM;
    streamMedium.pstm = stream;
    ReleaseStgMedium(&streamMedium); // the stream's one reference: it goes, with its block
    ReleaseStgMedium(nullptr);
    EXPECT_EQ(GlobalBlockCount(), before);
}

TEST(ComClasses, RegisteredFactoryIsFoundByClassAndProgId)
{
    auto* factory = new Factory;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(kImageControl, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    // Registration took its own reference, so after this the factory lives exactly as long as its
    // registration and the references that lookups hand out.
    factory->Release(); // the registry holds it now
    ASSERT_EQ(RegisterProgID(u"ZARavedoza.CxActiveControl.1", kImageControl), S_OK);

    CLSID byName;
    ASSERT_EQ(CLSIDFromProgID(u"ZARavedoza.CxActiveControl.1", &byName), S_OK);
    EXPECT_EQ(byName, kImageControl);
    // Preset to a real id to show that a failed lookup clears the output.
    CLSID unknown = kImageControl;
    EXPECT_EQ(CLSIDFromProgID(u"ZARavedoza.Nothing", &unknown), CO_E_CLASSSTRING);
    EXPECT_EQ(unknown, CLSID_NULL);

    ComPtr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(byName, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.PutVoid()), S_OK);
    EXPECT_TRUE(object);
    // Exactly one: the caller's reference is all that keeps the object alive, and Reset then ends
    // it before the later check for 0.
    EXPECT_EQ(Counted::live, 1);
    object.Reset();

    ComPtr<IClassFactory> classObject;
    EXPECT_EQ(CoGetClassObject(kImageControl, CLSCTX_ALL, nullptr, IID_IClassFactory, classObject.PutVoid()), S_OK);
    // The lookup returns the registered instance itself, not a copy.
    EXPECT_EQ(classObject.Get(), factory);
    // This reference has to go before the revoke below, or the factory would outlive its
    // registration and Factory::live would stay 1.
    classObject.Reset();

    // An interface the object lacks: the error, a null out, nothing left alive.
    void* missing = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(kImageControl, nullptr, CLSCTX_ALL, IID_IDispatch, &missing), E_NOINTERFACE);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(Counted::live, 0);

    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(Factory::live, 0) << "revoking drops the registry's reference";
    // A cookie works once; the second revoke finds nothing under it.
    EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
    // The ProgID is registered apart from the class object, so revoking the cookie does not remove
    // it.
    UnregisterProgID(u"ZARavedoza.CxActiveControl.1");
}

TEST(ComClasses, ClassesNobodyRegisteredAreNotRegistered)
{
    // The system helpers the program asks for (the drag-image helper among them).
    const CLSID dragHelper = MakeGuid("4657278A-411B-11D2-839A-00C04FD918D0");
    // Not null at the start, so the check below shows that the failed call cleared it.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(dragHelper, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(CoGetClassObject(dragHelper, CLSCTX_ALL, nullptr, IID_IClassFactory, &out), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(OleInitialize(nullptr), S_OK);
}

TEST(ComClasses, RunningStateReachesTheObjectWhenItIsRunnable)
{
    // Adopt takes over the reference from new without adding one. That keeps refs at 1, which the
    // last check of this test depends on.
    ComPtr<Counted> plain = ComPtr<Counted>::Adopt(new Counted(false));
    EXPECT_EQ(OleRun(plain.Get()), S_OK);
    // An object without IRunnableObject counts as running, and the calls that would need the
    // interface succeed without doing anything to it.
    EXPECT_EQ(OleIsRunning(plain.Get()), 1);
    EXPECT_EQ(OleSetContainedObject(plain.Get(), 1), S_OK);

    ComPtr<Counted> runnable = ComPtr<Counted>::Adopt(new Counted(true));
    EXPECT_EQ(OleRun(runnable.Get()), S_OK);
    EXPECT_EQ(runnable->runs, 1);
    // The object's own 0 comes through although Run was called, so the answer is not kept by the
    // layer.
    EXPECT_EQ(OleIsRunning(runnable.Get()), 0);
    OleSetContainedObject(runnable.Get(), 1);
    OleLockRunning(runnable.Get(), 1, 0);
    EXPECT_EQ(runnable->contained, 1);
    EXPECT_EQ(runnable->locked, 1);
    EXPECT_EQ(runnable->refs, 1u) << "each call gave back what it took";
}

TEST(ComAutomation, BstrCountsUnitsAndVariantClearFreesOnlyWhatItOwns)
{
    BSTR text = SysAllocString(u"会议😀ab");
    ASSERT_NE(text, nullptr);
    // Two units for the two Chinese characters, two for the emoji's surrogate pair and two for
    // "ab" make 6, at two bytes each 12. The terminator at index 6 is in neither count.
    EXPECT_EQ(SysStringLen(text), 6u) << "UTF-16 units, the emoji is two";
    EXPECT_EQ(SysStringByteLen(text), 12u);
    EXPECT_EQ(text[6], 0);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysAllocString(static_cast<LPCOLESTR>(nullptr)), nullptr);

    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = text;
    VARIANT copy;
    ASSERT_EQ(VariantCopy(&copy, &v), S_OK);
    // The copy has its own text, so clearing one variant leaves the other valid and each has to be
    // cleared.
    EXPECT_NE(copy.bstrVal, text);
    EXPECT_EQ(std::u16string(copy.bstrVal), u"会议😀ab");
    EXPECT_EQ(VariantClear(&v), S_OK); // frees the text (ASan sees a leak otherwise)
    EXPECT_EQ(v.vt, VT_EMPTY);
    VariantClear(&copy);

    {
        int target[4] = { 1, 2, 3, 4 };
        VARIANT byRef;
        byRef.vt = VT_BYREF;
        byRef.byref = target;
        EXPECT_EQ(VariantClear(&byRef), S_OK);
        EXPECT_EQ(target[3], 4) << "a by-reference target is the caller's";
    }

    auto* held = new Counted;
    VARIANT unk;
    unk.vt = VT_UNKNOWN;
    // The variant takes over the reference from new, without an AddRef. VariantCopy adds the
    // second, and the two clears bring the count from 2 to 0.
    unk.punkVal = held;
    VARIANT second;
    VariantCopy(&second, &unk);
    EXPECT_EQ(held->refs, 2u);
    VariantClear(&second);
    VariantClear(&unk);
    EXPECT_EQ(Counted::live, 0);

    VARIANT pointer;
    pointer.vt = VT_UINT;
    // The field has to be as wide as a pointer, or the address would be cut on a 64-bit build and
    // the cast back would give a different one.
    pointer.uintVal = reinterpret_cast<uintptr_t>(&pointer);
    EXPECT_EQ(reinterpret_cast<VARIANT*>(pointer.uintVal), &pointer) << "VT_UINT carries a whole pointer";
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

TEST(OleStorage, StreamOnGlobalMemoryGrowsSeeksAndSharesWithClones)
{
    size_t before = GlobalBlockCount();
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, 1, stream.Put()), S_OK);
    ULONG n = 0;
    ASSERT_EQ(stream->Write("abcdef", 6, &n), S_OK);
    EXPECT_EQ(n, 6u);
    HGLOBAL block = nullptr;
    ASSERT_EQ(GetHGlobalFromStream(stream.Get(), &block), S_OK);
    // At least 6, because the block may be larger than the data; the exact length comes from Stat
    // below.
    EXPECT_GE(GlobalSize(block), 6u);

    ULARGE_INTEGER at;
    ASSERT_EQ(stream->Seek(LARGE_INTEGER { 2 }, STREAM_SEEK_SET, &at), S_OK);
    EXPECT_EQ(at.QuadPart, 2u);
    ComPtr<IStream> clone;
    // The clone starts at the source's position, here 2, and moves on its own from then on. Its
    // read asks for 8 bytes, gets the 4 that are left, "cdef", and reports S_FALSE.
    ASSERT_EQ(stream->Clone(clone.Put()), S_OK);
    char buf[8] = {};
    EXPECT_EQ(clone->Read(buf, 8, &n), S_FALSE) << "short read at the end";
    EXPECT_EQ(std::string(buf, n), "cdef");
    // The stream is still at 2, as only the clone has read. 2 - 10 would land before the start, so
    // the seek is refused.
    EXPECT_EQ(stream->Seek(LARGE_INTEGER { -10 }, STREAM_SEEK_CUR, nullptr), STG_E_INVALIDFUNCTION);

    STATSTG stat;
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 6u);
    EXPECT_EQ(stat.type, STGTY_STREAM);

    stream.Reset();
    EXPECT_TRUE(IsGlobalHandle(block)) << "the clone still holds the block";
    clone.Reset();
    EXPECT_FALSE(IsGlobalHandle(block));
    EXPECT_EQ(GlobalBlockCount(), before);

    // 77 was never handed out as a handle, and a stream over an unknown block is refused at
    // creation.
    EXPECT_EQ(CreateStreamOnHGlobal(reinterpret_cast<HGLOBAL>(uintptr_t(77)), 0, stream.Put()), E_INVALIDARG);
}

TEST(OleStorage, StorageOnLockBytesIsWrittenAndFreedWithItsLastRelease)
{
    size_t before = GlobalBlockCount();
    ILockBytes* bytes = nullptr;
    ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, 1, &bytes), S_OK);
    HGLOBAL block = nullptr;
    ASSERT_EQ(GetHGlobalFromILockBytes(bytes, &block), S_OK);

    // A raw pointer and not a ComPtr, because the end of the test reads the count that the last
    // Release returns.
    IStorage* storage = nullptr;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes, STGM_READWRITE, 0, &storage), STG_E_INVALIDFLAG)
        << "creation needs STGM_CREATE";
    ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes, STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0, &storage),
              S_OK);
    bytes->Release(); // as the insertion does: the storage keeps them alive
    EXPECT_TRUE(IsGlobalHandle(block));

    ComPtr<IStream> contents;
    ASSERT_EQ(storage->CreateStream(u"Contents", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                    contents.Put()), S_OK);
    ASSERT_EQ(contents->Write("pixels", 6, nullptr), S_OK);
    contents.Reset();
    // Without STGM_CREATE an existing name is an error and is not replaced, so the data written
    // above survives for the read below.
    EXPECT_EQ(storage->CreateStream(u"Contents", STGM_READWRITE, 0, 0, contents.Put()), STG_E_FILEALREADYEXISTS);

    ComPtr<IStream> again;
    ASSERT_EQ(storage->OpenStream(u"Contents", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, again.Put()), S_OK);
    char buf[8] = {};
    ULONG n = 0;
    again->Read(buf, 8, &n);
    EXPECT_EQ(std::string(buf, n), "pixels");
    again.Reset();
    EXPECT_EQ(storage->OpenStream(u"Missing", nullptr, STGM_READ, 0, again.Put()), STG_E_FILENOTFOUND);
    // A slash is not allowed in an element name, even with the creating flag.
    EXPECT_EQ(storage->CreateStream(u"bad/name", STGM_CREATE, 0, 0, again.Put()), STG_E_INVALIDNAME);

    ComPtr<IStorage> child;
    ASSERT_EQ(storage->CreateStorage(u"Sub", STGM_CREATE | STGM_READWRITE, 0, 0, child.Put()), S_OK);
    child.Reset();
    ASSERT_EQ(storage->OpenStorage(u"Sub", nullptr, STGM_READWRITE, nullptr, 0, child.Put()), S_OK);
    child.Reset();

    storage->SetClass(kImageControl);
    STATSTG stat;
    ASSERT_EQ(storage->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(stat.type, STGTY_STORAGE);
    EXPECT_EQ(stat.clsid, kImageControl);
    // STATFLAG_DEFAULT makes Stat allocate the name, and the caller has to free it. The stream
    // test passes STATFLAG_NONAME and so has nothing to free.
    CoTaskMemFree(stat.pwcsName);
    EXPECT_EQ(storage->DestroyElement(u"Sub"), S_OK);
    EXPECT_EQ(storage->DestroyElement(u"Sub"), STG_E_FILENOTFOUND);

    // The streams and the child were reset before this point; 0 confirms that none of them still
    // holds the storage, so this release lets the lock bytes go as well.
    EXPECT_EQ(storage->Release(), 0u);
    EXPECT_FALSE(IsGlobalHandle(block)) << "the lock bytes and their block went with the storage";
    EXPECT_EQ(GlobalBlockCount(), before);
}
