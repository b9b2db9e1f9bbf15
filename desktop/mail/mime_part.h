// One part of a MIME message: its own header list, a body and ordered subparts. A part whose
// "Content-Type" names a boundary and that has subparts renders as multipart.
#pragma once

#include <string>
#include <vector>

#include "desktop/net/header_list.h"

namespace quillet {

struct MimePart {
  HeaderList headers;
  std::string body;  // bytes; base64-encoded on rendering when the part's transfer encoding asks
  std::vector<MimePart> subparts;

  // The "boundary" parameter of "Content-Type", without quotes; empty when there is none.
  std::string Boundary() const;
  // Appends the rendering: headers, empty line, body, then the subparts between boundaries.
  void RenderTo(std::string* out) const;
  std::string Render() const;
};

}  // namespace quillet
