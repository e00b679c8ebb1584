// A frame's coding made anew from what it held (or from nothing), so that a
// test can change it: the coding a frame carries is shared and read-only.
#ifndef ZK_REV_TESTS_EDIT_CODING_H
#define ZK_REV_TESTS_EDIT_CODING_H

#include <memory>

#include "host/codecs/model/image_metadata.h"

template <typename Coding>
Coding &EditCoding(ImageMetadata *metadata) {
    const Coding *held = CodingOf<Coding>(*metadata);
    auto coding = std::make_shared<Coding>(held != nullptr ? *held : Coding());
    metadata->coding = coding;
    return *coding;
}

#endif
