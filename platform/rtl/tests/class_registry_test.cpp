/*
 * Exercises the table that maps class names to their ClassInfo: registering, looking up, creating
 * by name and removing. The classes below form two ancestor chains with deliberate name clashes,
 * because registering a class also registers its ancestors. The table is shared by the whole
 * process, so the fixture removes after each test what the tests may have put in. Entries are
 * compared by address, which tells apart two classes that use one name.
 */
#include "platform/rtl/class_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace orvelle::rtl {
namespace {

class TRegBase : public Persistent {
 public:
  // The second member links to the ancestor, which is the path registration follows; the third is
  // the factory behind CreateObject.
  static constexpr ClassInfo kClassInfo{"TRegBase", &Persistent::kClassInfo, &CreateInstance<TRegBase>};
  const ClassInfo& GetClassInfo() const override { return kClassInfo; }
};

class TRegChild : public TRegBase {
 public:
  static constexpr ClassInfo kClassInfo{"TRegChild", &TRegBase::kClassInfo, &CreateInstance<TRegChild>};
  const ClassInfo& GetClassInfo() const override { return kClassInfo; }
};

// A different class that claims the name of TRegChild (in another unit, say).
class TImpostor : public Persistent {
 public:
  static constexpr ClassInfo kClassInfo{"tregchild", &Persistent::kClassInfo, &CreateInstance<TImpostor>};
  const ClassInfo& GetClassInfo() const override { return kClassInfo; }
};

// A class whose ancestor's name is already taken by a different class.
class TOtherBase : public Persistent {
 public:
  static constexpr ClassInfo kClassInfo{"TRegBase", &Persistent::kClassInfo, nullptr};
};
class TOrphan : public TOtherBase {
 public:
  // No factory is given, as the tests register this class but never create it.
  static constexpr ClassInfo kClassInfo{"TOrphan", &TOtherBase::kClassInfo, nullptr};
};

class ClassRegistry : public ::testing::Test {
 protected:
  // Each test registers some of these at most; removing a class that is not in the table does
  // nothing. TOtherBase is not listed because its registration fails on the taken name.
  void TearDown() override {
    for (const ClassInfo* c : {&TRegChild::kClassInfo, &TRegBase::kClassInfo, &Persistent::kClassInfo,
                               &TImpostor::kClassInfo, &TOrphan::kClassInfo}) {
      UnRegisterClass(*c);
    }
  }
};

TEST_F(ClassRegistry, RegistersClassAndAncestorsButNotTheRoot) {
  // Also shows that no earlier test left the class behind.
  EXPECT_EQ(GetClass("TRegChild"), nullptr);
  RegisterClass(TRegChild::kClassInfo);
  EXPECT_EQ(GetClass("TRegChild"), &TRegChild::kClassInfo);
  EXPECT_EQ(GetClass("TRegBase"), &TRegBase::kClassInfo);
  EXPECT_EQ(GetClass("TPersistent"), &Persistent::kClassInfo);
  EXPECT_EQ(GetClass("TObject"), nullptr);
}

TEST_F(ClassRegistry, LookUpIgnoresAsciiCase) {
  RegisterClass(TRegChild::kClassInfo);
  const struct {
    const char* name;
    const ClassInfo* expected;
  } cases[] = {
      {"TRegChild", &TRegChild::kClassInfo}, {"tregchild", &TRegChild::kClassInfo},
      {"TREGCHILD", &TRegChild::kClassInfo}, {"TRegChil", nullptr},
      {"TRegChild ", nullptr},               {"", nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(GetClass(c.name), c.expected) << c.name;
}

TEST_F(ClassRegistry, SameClassTwiceChangesNothingOtherClassUnderTakenNameRaises) {
  RegisterClass(TRegChild::kClassInfo);
  // Compared with an earlier count instead of a fixed number, since ancestors and other classes
  // may be in the table too.
  const std::size_t count = RegisteredClassNames().size();
  EXPECT_NO_THROW(RegisterClass(TRegChild::kClassInfo));
  EXPECT_EQ(RegisteredClassNames().size(), count);
  try {
    RegisterClass(TImpostor::kClassInfo);
    FAIL() << "impostor registered";
  } catch (const EFilerError& e) {
    // The message spells the name as the refused class does, not as the registered one.
    EXPECT_EQ(e.Message(), "A class named tregchild already exists");
  }
  EXPECT_EQ(GetClass("TRegChild"), &TRegChild::kClassInfo);
}

TEST_F(ClassRegistry, ConflictOfAnAncestorKeepsWhatWasRegisteredBefore) {
  RegisterClass(TRegBase::kClassInfo);
  EXPECT_THROW(RegisterClass(TOrphan::kClassInfo), EFilerError);
  // The class is entered before its ancestors and is not taken out again when one of them raises,
  // so a failed call can leave a partial result.
  EXPECT_EQ(GetClass("TOrphan"), &TOrphan::kClassInfo);
  EXPECT_EQ(GetClass("TRegBase"), &TRegBase::kClassInfo);
}

TEST_F(ClassRegistry, FindClassRaisesForUnknownNames) {
  RegisterClass(TRegChild::kClassInfo);
  // Unlike GetClass, which answers null, FindClass returns a reference and so has to raise when
  // there is no such class.
  EXPECT_EQ(&FindClass("tRegChild"), &TRegChild::kClassInfo);
  try {
    FindClass("TNowhere");
    FAIL();
  } catch (const EClassNotFound& e) {
    EXPECT_EQ(e.Message(), "Class TNowhere not found");
  }
}

TEST_F(ClassRegistry, CreateByNameGivesTheRegisteredClass) {
  RegisterClasses({&TRegChild::kClassInfo});
  std::unique_ptr<Object> made = FindClass("TRegChild").CreateObject();
  EXPECT_EQ(made->ClassName(), "TRegChild");
  // The object is made as the descendant, so it also passes as its ancestor.
  EXPECT_TRUE(made->Is<TRegBase>());
}

TEST_F(ClassRegistry, UnRegisterRemovesOnlyThatClass) {
  RegisterClass(TRegChild::kClassInfo);
  UnRegisterClass(TImpostor::kClassInfo);  // same name, other class: nothing happens
  EXPECT_NE(GetClass("TRegChild"), nullptr);
  UnRegisterClass(TRegChild::kClassInfo);
  EXPECT_EQ(GetClass("TRegChild"), nullptr);
  // Ancestors that came in with the class stay until they are removed themselves.
  EXPECT_NE(GetClass("TRegBase"), nullptr);
}

TEST_F(ClassRegistry, ConcurrentRegistrationAndLookUpAgree) {
  std::vector<std::thread> threads;
  std::atomic<int> found{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        RegisterClass(TRegChild::kClassInfo);
        // Each lookup follows a registration by the same thread, and nobody unregisters meanwhile,
        // so all 8 * 200 = 1600 lookups must succeed.
        if (GetClass("TREGCHILD") == &TRegChild::kClassInfo) ++found;
      }
    });
  }
  // The threads hold references to the local counter, so they must end before it is read and goes
  // out of scope.
  for (auto& th : threads) th.join();
  EXPECT_EQ(found.load(), 8 * 200);
}

}  // namespace
}  // namespace orvelle::rtl
