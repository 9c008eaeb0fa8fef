/*
 * Walks its own list of formats with a cursor, m_at, which Next and Skip move forward, Reset sets
 * to 0 and Clone copies along with the list.
 */
#include "platform/sys/format_list.h"

#include "platform/sys/com_object.h"

#include <new>

namespace sys {
namespace {

class FormatList final : public ComObject<IEnumFORMATETC, IID_IEnumFORMATETC> {
public:
    FormatList(std::vector<FORMATETC> formats, size_t at) : m_formats(std::move(formats)), m_at(at) {}
    HRESULT Next(ULONG count, FORMATETC* out, ULONG* fetched) override
    {
        // Without fetched, a caller asking for several formats could not tell how many it got on
        // S_FALSE.
        if (!out || (!fetched && count != 1))
            return E_INVALIDARG;
        ULONG n = 0;
        while (n < count && m_at < m_formats.size())
            out[n++] = m_formats[m_at++];
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        // Compared with what is left, so a huge count cannot overflow: with 3 formats and m_at 1,
        // Skip(5) stops at 3.
        if (count > m_formats.size() - m_at) {
            m_at = m_formats.size();
            return S_FALSE;
        }
        m_at += count;
        return S_OK;
    }
    HRESULT Reset() override
    {
        m_at = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumFORMATETC** out) override
    {
        if (!out)
            return E_INVALIDARG;
        *out = new (std::nothrow) FormatList(m_formats, m_at);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

private:
    ~FormatList() = default;
    std::vector<FORMATETC> m_formats;
    size_t m_at { 0 };
};

} // namespace

IEnumFORMATETC* MakeFormatList(std::vector<FORMATETC> formats)
{
    return new (std::nothrow) FormatList(std::move(formats), 0);
}

} // namespace sys
