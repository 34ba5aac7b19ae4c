#pragma once
// An owned GVariant reference, so that built values cannot leak on any road.
#include <glib.h>

#include <memory>

namespace brenvo::main {

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// Takes a newly built (floating) value, or adopts a full reference.
inline VariantPtr own_variant(GVariant* v) {
  return VariantPtr(v == nullptr ? nullptr : g_variant_ref_sink(v));
}

}  // namespace brenvo::main
