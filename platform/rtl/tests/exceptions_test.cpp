/*
 * Checks how exceptions turn into message texts and how HandleException passes them to the
 * installed handler. The handler outlives the test that sets it and may capture that test's
 * locals, so each test puts nullptr back before it ends. The handlers record texts through
 * ExceptionMessage, which makes the order and number of reported errors easy to compare.
 */
#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace orvelle::rtl {
namespace {

TEST(Exceptions, MessageOfEachKindOfException) {
  EXPECT_EQ(ExceptionMessage(std::make_exception_ptr(EConvertError("bad"))), "bad");
  EXPECT_EQ(ExceptionMessage(std::make_exception_ptr(std::runtime_error("std"))), "std");
  // A thrown int carries no text, so a fixed one is returned. A null pointer means no exception
  // and gives an empty text.
  EXPECT_EQ(ExceptionMessage(std::make_exception_ptr(42)), "Unknown exception");
  EXPECT_EQ(ExceptionMessage(nullptr), "");
}

TEST(Exceptions, HandlerReceivesAllButAbort) {
  std::vector<std::string> seen;
  SetExceptionHandler([&](std::exception_ptr e) { seen.push_back(ExceptionMessage(e)); });
  HandleException(std::make_exception_ptr(EFOpenError("cannot open")));
  HandleException(std::make_exception_ptr(EAbort()));
  HandleException(std::make_exception_ptr(std::runtime_error("plain")));
  SetExceptionHandler(nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"cannot open", "plain"}));
}

TEST(Exceptions, ThrowingHandlerIsContained) {
  SetExceptionHandler([](std::exception_ptr) { throw std::runtime_error("again"); });
  // The handler's own exception must not leave HandleException.
  EXPECT_NO_THROW(HandleException(std::make_exception_ptr(EListError("x"))));
  SetExceptionHandler(nullptr);
}

TEST(Exceptions, AbortThrowsSilentException) {
  EXPECT_THROW(Abort(), EAbort);
  try {
    Abort();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Operation aborted");
  }
}

TEST(Exceptions, AbstractErrorIsNotSilent) {
  try {
    AbstractError();
    FAIL() << "AbstractError returned";
  } catch (const EAbstractError& e) {
    EXPECT_EQ(e.Message(), "Abstract Error");
  }
  std::vector<std::string> seen;
  SetExceptionHandler([&](std::exception_ptr e) { seen.push_back(ExceptionMessage(e)); });
  try {
    AbstractError();
  } catch (...) {
    // Called inside the catch block, because current_exception() is null once the block is left.
    HandleException(std::current_exception());
  }
  SetExceptionHandler(nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"Abstract Error"}));
}

}  // namespace
}  // namespace orvelle::rtl
