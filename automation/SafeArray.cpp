/*
 * Builds, copies, indexes and resizes reference-counted arrays of variants. All elements sit in
 * one flat vector, with the first dimension varying fastest. Create and Redim size that vector as
 * the product of the element counts, and Element turns per-dimension indices into an offset using
 * the same layout. The free functions check a dimension number before reading its bounds.
 */
#include "SafeArray.h"

namespace automation {

SafeArray* SafeArray::Create(const std::vector<SafeArrayBound>& bounds)
{
    auto* a = new SafeArray;
    a->m_bounds = bounds;
    // An empty bounds list gives no elements, not the single element that an empty product would
    // give.
    size_t total = bounds.empty() ? 0 : 1;
    for (const auto& b : bounds)
        total *= b.cElements;
    a->m_data.resize(total);
    return a;
}

SafeArray* SafeArray::Clone() const
{
    auto* a = new SafeArray;
    a->m_bounds = m_bounds;
    a->m_data = m_data;
    a->m_fixed = m_fixed;
    return a;
}

Variant* SafeArray::Element(const int32_t* indices, uint32_t count)
{
    if (count != m_bounds.size())
        return nullptr;
    size_t offset = 0;
    size_t stride = 1;
    for (uint32_t d = 0; d < count; ++d) {
        // Indices are widened to 64 bits before the lower bound is subtracted, so extreme int32
        // bounds cannot overflow. With bounds {3 from 0, 2 from 1}, indices (1,2) give 1 + (2-1)*3
        // = offset 4.
        int64_t i = static_cast<int64_t>(indices[d]) - m_bounds[d].lLbound;
        if (i < 0 || i >= static_cast<int64_t>(m_bounds[d].cElements))
            return nullptr;
        offset += static_cast<size_t>(i) * stride;
        stride *= m_bounds[d].cElements;
    }
    return &m_data[offset];
}

HRESULT SafeArray::Redim(const std::vector<SafeArrayBound>& bounds, Contents contents)
{
    // Both fixed arrays and arrays that are being walked or referenced refuse any resize, whether
    // cleared or preserved.
    if (m_fixed || IsLocked())
        return DISP_E_ARRAYISLOCKED;
    if (contents == Contents::Cleared) {
        m_bounds = bounds;
        size_t total = bounds.empty() ? 0 : 1;
        for (const auto& b : bounds)
            total *= b.cElements;
        // assign replaces every element with Empty, releasing whatever the old elements owned.
        m_data.assign(total, Variant());
        return S_OK;
    }
    if (bounds.size() != m_bounds.size())
        return DISP_E_BADINDEX;
    // Preserve keeps every dimension except the last unchanged. Because the first index varies
    // fastest, only a change to the last count leaves old elements at their offsets: growing
    // appends whole slices and shrinking drops them.
    for (size_t d = 0; d + 1 < bounds.size(); ++d)
        if (bounds[d].cElements != m_bounds[d].cElements || bounds[d].lLbound != m_bounds[d].lLbound)
            return DISP_E_BADINDEX;
    size_t slice = 1;
    for (size_t d = 0; d + 1 < bounds.size(); ++d)
        slice *= bounds[d].cElements;
    m_bounds.back() = bounds.back();
    m_data.resize(slice * bounds.back().cElements);
    return S_OK;
}

HRESULT SafeArrayGetLBound(const SafeArray* a, uint32_t dim, int32_t* out)
{
    if (!a || !out)
        return E_INVALIDARG;
    // Dimensions count from 1, so 0 is rejected before LBound subtracts 1 from it.
    if (dim < 1 || dim > a->Dims())
        return DISP_E_BADINDEX;
    *out = a->LBound(dim);
    return S_OK;
}

HRESULT SafeArrayGetUBound(const SafeArray* a, uint32_t dim, int32_t* out)
{
    if (!a || !out)
        return E_INVALIDARG;
    if (dim < 1 || dim > a->Dims())
        return DISP_E_BADINDEX;
    *out = a->UBound(dim);
    return S_OK;
}

} // namespace automation
