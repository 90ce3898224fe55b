// Reading region records into regions (internal to platform/gdi). ExtCreateRegion tries three
// builders in turn, from the cheapest to the one that takes anything; each is reachable here so
// that the engine's tests can hold every one of them to the same result.
//
// pRects points to n rectangles of a record, 16 bytes each in host byte order, maybe unaligned.
// A builder leaves out holding the record's union in the banded form, or returns false when the
// record is not of its kind (out then holds part of it and is to be thrown away).
#pragma once

#include <cstddef>

#include "platform/gdi/region_impl.h"

// Bands that are already apart, top band first or bottom band first, read and copied a band at
// a time: every rectangle non-empty, a band's rectangles consecutive with one top and bottom,
// sorted by left and neither overlapping nor touching, the bands in one direction without
// overlapping. The builder's batches and the records GetRegionData writes are so. Sets the
// bounding box too. False for zero rectangles.
bool BuildApart(const unsigned char* pRects, std::size_t n, Region& out);

// Bands in either direction as above, but with empty rectangles, and touching or overlapping
// spans within a band, allowed. Leaves the bounding box alone.
bool BuildBanded(const unsigned char* pRects, std::size_t n, Region& out);

// Any rectangles, in any order. Leaves the bounding box alone.
void BuildGeneral(const unsigned char* pRects, std::size_t n, Region& out);
