/*
 * Checks runtime class information, object creation from a class record, and the two-step Assign
 * protocol on a small class tree. Every test class but TProbe carries a static kClassInfo that
 * links to its parent's record and is returned by a virtual getter. An Assign call starts at the
 * destination; when that does not know the source, the base class hands over to the source's
 * AssignTo, and when that fails too, an EAssignError names both classes.
 */
#include "platform/rtl/object.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/rtl/exceptions.h"

namespace orvelle::rtl {
namespace {

// A small hierarchy: TShape <- TCircle, TShape <- TSquare; TCircle and TSquare know how to copy each other's
// radius/side through Assign and AssignTo respectively.
class TShape : public Persistent {
 public:
  // With null in place of a creator function, CreateObject on this record throws EAbstractError.
  static constexpr ClassInfo kClassInfo{"TShape", &Persistent::kClassInfo, nullptr};  // abstract
  const ClassInfo& GetClassInfo() const override { return kClassInfo; }
  int size = 0;
};

class TSquare;

class TCircle : public TShape {
 public:
  static constexpr ClassInfo kClassInfo{"TCircle", &TShape::kClassInfo, &CreateInstance<TCircle>};
  const ClassInfo& GetClassInfo() const override { return kClassInfo; }
  void Assign(const Persistent& source) override;
};

class TSquare : public TShape {
 public:
  static constexpr ClassInfo kClassInfo{"TSquare", &TShape::kClassInfo, &CreateInstance<TSquare>};
  const ClassInfo& GetClassInfo() const override { return kClassInfo; }

 protected:
  // A square copies itself into circles (the destination does not know squares).
  void AssignTo(Persistent& dest) const override {
    if (auto* circle = dynamic_cast<TCircle*>(&dest)) {
      // The factor 10 marks this route: a side of 3 arrives as 30, which a plain copy of size
      // could not give. The field is written directly, because calling circle->Assign(*this) would
      // lead back here through the base class.
      circle->size = size * 10;
      return;
    }
    // Any destination other than a circle ends in the base class, which raises the error.
    TShape::AssignTo(dest);
  }
};

void TCircle::Assign(const Persistent& source) {
  if (auto* circle = dynamic_cast<const TCircle*>(&source)) {
    size = circle->size;
    return;
  }
  TShape::Assign(source);
}

// A class that exposes AssignError for the nil case.
class TProbe : public Persistent {
 public:
  // TProbe has no class record of its own, so the message calls it TPersistent.
  void FailWithNil() const { AssignError(nullptr); }
};

TEST(Object, ClassNamesAndInheritance) {
  TCircle circle;
  // Asking through the base reference shows that the answers follow the object's real class.
  const Object& as_object = circle;
  EXPECT_EQ(as_object.ClassName(), "TCircle");
  EXPECT_TRUE(as_object.InheritsFrom(TShape::kClassInfo));
  EXPECT_TRUE(as_object.InheritsFrom(Persistent::kClassInfo));
  EXPECT_TRUE(as_object.InheritsFrom(Object::kClassInfo));
  EXPECT_FALSE(as_object.InheritsFrom(TSquare::kClassInfo));
  EXPECT_TRUE(as_object.Is<TCircle>());
  EXPECT_FALSE(as_object.Is<TSquare>());
  EXPECT_TRUE(TCircle::kClassInfo.InheritsFrom(Persistent::kClassInfo));
  EXPECT_FALSE(Persistent::kClassInfo.InheritsFrom(TCircle::kClassInfo));
}

TEST(Object, FactoryCreatesTheMostDerivedClass) {
  std::unique_ptr<Object> made = TCircle::kClassInfo.CreateObject();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->ClassName(), "TCircle");
  EXPECT_NE(dynamic_cast<TCircle*>(made.get()), nullptr);
  try {
    TShape::kClassInfo.CreateObject();
    FAIL() << "abstract class created";
  } catch (const EAbstractError& e) {
    EXPECT_STREQ(e.what(), "Cannot create an instance of abstract class TShape");
  }
}

TEST(Object, AssignUsesDestinationThenSource) {
  TCircle a;
  TCircle b;
  b.size = 7;
  a.Assign(b);  // the destination knows the source class
  EXPECT_EQ(a.size, 7);

  TSquare square;
  square.size = 3;
  a.Assign(square);  // TCircle::Assign does not know squares; TSquare::AssignTo does
  EXPECT_EQ(a.size, 30);
}

TEST(Object, AssignErrorNamesBothClasses) {
  struct Case {
    std::string expected;
    std::function<void()> act;
  };
  TCircle circle;
  TSquare square;
  Persistent plain;
  TProbe probe;
  const Case cases[] = {
      {"Cannot assign a TCircle to a TSquare", [&] { square.Assign(circle); }},
      {"Cannot assign a TPersistent to a TCircle", [&] { circle.Assign(plain); }},
      {"Cannot assign a TSquare to a TPersistent", [&] { plain.Assign(square); }},
      {"Cannot assign a nil to a TPersistent", [&] { probe.FailWithNil(); }},
  };
  for (const Case& c : cases) {
    try {
      c.act();
      // ADD_FAILURE, unlike FAIL, does not leave the test, so the remaining rows still run.
      ADD_FAILURE() << "no error for: " << c.expected;
    } catch (const EAssignError& e) {
      EXPECT_EQ(e.Message(), c.expected);
    }
  }
}

}  // namespace
}  // namespace orvelle::rtl
