#include "toolkit/bitmap_resources.h"

#include <vector>

namespace {

std::vector<BitmapResource>& table() {
    static std::vector<BitmapResource> resources;
    return resources;
}

}  // namespace

void registerBitmapResource(const BitmapResource& resource) { table().push_back(resource); }

const BitmapResource* findBitmapResource(void* /*module*/, int32_t id) {
    for (const BitmapResource& resource : table())
        if (resource.id == id) return &resource;
    return nullptr;
}
