// What the fetch loop throws for a malformed request; the loop's guard answers each with an
// abort of the device. Nothing else in the service throws these.
#pragma once

namespace quillet {

class CRequestException {
 public:
  explicit CRequestException(int value) : value_(value) {}
  virtual ~CRequestException() = default;
  int value() const { return value_; }

 private:
  int value_;
};

// The header fetch did not return 12 bytes.
class CInvalidRequestHeaderException : public CRequestException {
 public:
  CInvalidRequestHeaderException() : CRequestException(0) {}
};

// The body fetch returned another size than BodyLength, or the body is below the code's minimum.
class CInvalidRequestBodyException : public CRequestException {
 public:
  explicit CInvalidRequestBodyException(int requestCode) : CRequestException(requestCode) {}
};

// A code outside the dispatch table.
class CInvalidRequestCode : public CRequestException {
 public:
  explicit CInvalidRequestCode(int requestCode) : CRequestException(requestCode) {}
};

}  // namespace quillet
