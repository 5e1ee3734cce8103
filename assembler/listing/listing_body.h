// The listing proper: source lines beside the addresses and bytes that they gave, with their
// messages and, on request, the high-level lines that they were compiled from.

#pragma once

namespace kel {

class ListingPages;

void print_listing_body(ListingPages& pages);

}  // namespace kel
