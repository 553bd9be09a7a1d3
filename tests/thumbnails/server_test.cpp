// The thumbnail server as a shell meets it: the built shared object loaded with dlopen,
// its class factory and module lock count, and its registration with the desktop.

#include "tests/thumbnails/thumbnail_rig.h"

#include "thumbnails/class_factory.h"
#include "thumbnails/registration.h"
#include "thumbnails/server.h"

#include <dlfcn.h>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>

namespace thumbnail_test {
namespace {

// The built thumbnails.so, loaded for one test. Looking its entry points up by name
// pins their C names.
class TServer {
public:
    TServer() {
        handle_ = dlopen(OMBREL_THUMBNAILS_SERVER, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle_, nullptr) << dlerror();
        if (!handle_) return;
        getClassObject = reinterpret_cast<tDllGetClassObject>(dlsym(handle_, "DllGetClassObject"));
        canUnloadNow = reinterpret_cast<tDllCanUnloadNow>(dlsym(handle_, "DllCanUnloadNow"));
        registerServer = reinterpret_cast<tDllRegisterServer>(dlsym(handle_, "DllRegisterServer"));
        unregisterServer =
            reinterpret_cast<tDllUnregisterServer>(dlsym(handle_, "DllUnregisterServer"));
        EXPECT_TRUE(getClassObject && canUnloadNow && registerServer && unregisterServer);
    }
    ~TServer() {
        if (!handle_) return;
        if (canUnloadNow && canUnloadNow() != S_OK)
            ADD_FAILURE() << "something still holds the library at the end of the test";
        else
            dlclose(handle_);
    }
    bool Loaded() const {
        return getClassObject && canUnloadNow && registerServer && unregisterServer;
    }

    IClassFactory* Factory(const CLSID& clsid = CLSID_OmbrelThumbnails) {
        IClassFactory* factory = nullptr;
        EXPECT_EQ(getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
                  S_OK);
        return factory;
    }

    tDllGetClassObject getClassObject = nullptr;
    tDllCanUnloadNow canUnloadNow = nullptr;
    tDllRegisterServer registerServer = nullptr;
    tDllUnregisterServer unregisterServer = nullptr;

private:
    void* handle_ = nullptr;
};

class ThumbnailServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.Loaded()) GTEST_SKIP() << "the server library did not load";
    }
    TServer server;
};

TEST_F(ThumbnailServer, LocksFactoriesAndObjectsEachHoldTheLibrary) {
    EXPECT_EQ(server.canUnloadNow(), S_OK);
    IClassFactory* factory = server.Factory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(server.canUnloadNow(), S_FALSE) << "a living factory";
    EXPECT_EQ(factory->LockServer(true), S_OK);
    EXPECT_EQ(factory->Release(), 0u);
    EXPECT_EQ(server.canUnloadNow(), S_FALSE) << "a server lock";

    factory = server.Factory();
    IThumbnailProvider* provider = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IThumbnailProvider,
                                      reinterpret_cast<void**>(&provider)),
              S_OK);
    EXPECT_EQ(factory->LockServer(false), S_OK);
    factory->Release();
    EXPECT_EQ(server.canUnloadNow(), S_FALSE) << "a living thumbnail object";
    // The object works: its picture comes through the stream road.
    IInitializeWithStream* init = nullptr;
    ASSERT_EQ(provider->QueryInterface(IID_IInitializeWithStream, reinterpret_cast<void**>(&init)),
              S_OK);
    EXPECT_EQ(init->Initialize(nullptr, 0), E_FAIL);
    init->Release();
    provider->Release();
    EXPECT_EQ(server.canUnloadNow(), S_OK);
}

TEST_F(ThumbnailServer, FailedQueryFreesTheFactoryAndItsCount) {
    void* out = &out;
    EXPECT_EQ(server.getClassObject(CLSID_OmbrelThumbnails, IID_IThumbnailProvider, &out),
              E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(server.canUnloadNow(), S_OK);
    EXPECT_EQ(server.getClassObject(CLSID_OmbrelThumbnails, IID_IClassFactory, nullptr), E_POINTER);
    EXPECT_EQ(server.canUnloadNow(), S_OK);
}

TEST_F(ThumbnailServer, FactoryRefusesWhatItCannotMake) {
    IClassFactory* factory = server.Factory();
    ASSERT_NE(factory, nullptr);
    // The base interface is answered by the factory's own row.
    IUnknown* unknown = nullptr;
    ASSERT_EQ(factory->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(factory));
    unknown->Release();

    struct tCase {
        const char* name;
        IUnknown* outer;
        const IID* iid;
        HRESULT expected;
    };
    // The factory refuses before it would ever call the outer object.
    IUnknown* someOuter = reinterpret_cast<IUnknown*>(&factory);
    const tCase cases[] = {
        {"an outer object", someOuter, &IID_IExtractImage, CLASS_E_NOAGGREGATION},
        {"an interface it lacks", nullptr, &IID_IClassFactory, E_NOINTERFACE},
        {"an interface it has", nullptr, &IID_IExtractImage, S_OK},
    };
    for (const tCase& c : cases) {
        void* out = &out;
        EXPECT_EQ(factory->CreateInstance(c.outer, *c.iid, &out), c.expected) << c.name;
        EXPECT_EQ(out == nullptr, c.expected != S_OK) << c.name;
        if (out) static_cast<IUnknown*>(out)->Release();
    }
    factory->Release();
    EXPECT_EQ(server.canUnloadNow(), S_OK) << "the count is back to 0";

    // A factory asked for another class id is made, and refuses in CreateInstance.
    CLSID other = CLSID_OmbrelThumbnails;
    other.data4[7] ^= 1;
    IClassFactory* foreign = server.Factory(other);
    ASSERT_NE(foreign, nullptr);
    void* out = &out;
    EXPECT_EQ(foreign->CreateInstance(nullptr, IID_IExtractImage, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    foreign->Release();
}

TEST(ThumbnailClassId, TextFormsOfIds) {
    GUID id{};
    ASSERT_TRUE(GuidFromString(kThumbnailClassText, &id));
    EXPECT_EQ(id, CLSID_OmbrelThumbnails);
    // The shell's ids of the two thumbnail interfaces, as they are published.
    ASSERT_TRUE(GuidFromString("{bb2e617c-0920-11d1-9a0b-00c04fc2d6c1}", &id));
    EXPECT_EQ(id, IID_IExtractImage);
    ASSERT_TRUE(GuidFromString("{E357FCCD-A995-4576-B01F-234630154E96}", &id));
    EXPECT_EQ(id, IID_IThumbnailProvider);
    for (const char* bad :
         {"", "CB591FB8-9ABE-49D8-8709-F3F532A6AEDC", "{CB591FB8-9ABE-49D8-8709-F3F532A6AEDC",
          "{CB591FB8-9ABE-49D8-8709-F3F532A6AEDC}x", "{CB591FB8-9ABE-49D8-8709_F3F532A6AEDC}",
          "{CB591FB8-9ABE-49D8-8709-F3F532A6AEDG}", "{CB591FB8-9ABE-49D8-870-9F3F532A6AEDC}"}) {
        GUID untouched = IID_IUnknown;
        EXPECT_FALSE(GuidFromString(bad, &untouched)) << bad;
        EXPECT_EQ(untouched, IID_IUnknown) << bad;
    }
}

// Sets environment variables for one test and puts the old values back.
class TEnvironment {
public:
    ~TEnvironment() {
        for (auto& [name, value] : saved_)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }
    void Set(const std::string& name, const std::string& value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// Every regular file below `folder`, relative to it.
std::set<std::string> FilesBelow(const std::string& folder) {
    std::set<std::string> files;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (it->is_regular_file()) files.insert(std::filesystem::relative(it->path(), folder));
    return files;
}

std::string Text(const std::string& path) {
    const tBytes bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteFile(path, tBytes(text.begin(), text.end()));
}

// The program beside the library, as the registration names it.
std::string ProgramBesideTheServer() {
    return std::filesystem::canonical(OMBREL_THUMBNAILS_SERVER).parent_path() / "thumbnails";
}

const char kEntry[] = "thumbnailers/ombrel-s64.thumbnailer";
const char kPackage[] = "mime/packages/ombrel-s64.xml";

const char kExpectedPackage[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
    "  <mime-type type=\"application/x-ombrel-snapshot\">\n"
    "    <comment>Ombrel snapshot</comment>\n"
    "    <magic priority=\"50\">\n"
    "      <match type=\"string\" value=\"[CS]\" offset=\"0\"/>\n"
    "    </magic>\n"
    "    <glob pattern=\"*.s64\"/>\n"
    "  </mime-type>\n"
    "</mime-info>\n";

// Registration in a data folder of the test's own; the MIME database updater is kept
// off PATH unless a test puts one there.
class ThumbnailRegistration : public ThumbnailServer {
protected:
    void SetUp() override {
        ThumbnailServer::SetUp();
        std::filesystem::create_directories(tools);
        environment.Set("XDG_DATA_HOME", data);
        environment.Set("PATH", tools);
    }
    std::string ExpectedEntry() const {
        const std::string program = ProgramBesideTheServer();
        return "# Ombrel Emulator Thumbnails\n"
               "[Thumbnailer Entry]\n"
               "TryExec=" +
               program + "\nExec=\"" + program +
               "\" -s %s %i %o\n"
               "MimeType=application/x-ombrel-snapshot;\n";
    }
    TScratchFolder folder;
    const std::string data = folder / "data";
    const std::string tools = folder / "tools";
    TEnvironment environment;
};

TEST_F(ThumbnailRegistration, WritesExactlyTheEntryAndTheMimePackage) {
    ASSERT_EQ(server.registerServer(), S_OK);
    EXPECT_EQ(FilesBelow(data), (std::set<std::string>{kEntry, kPackage}));
    EXPECT_EQ(Text(data + "/" + kEntry), ExpectedEntry());
    EXPECT_EQ(Text(data + "/" + kPackage), kExpectedPackage);
    // Registering again changes nothing.
    ASSERT_EQ(server.registerServer(), S_OK);
    EXPECT_EQ(FilesBelow(data), (std::set<std::string>{kEntry, kPackage}));
    ASSERT_EQ(server.unregisterServer(), S_OK);
    EXPECT_EQ(FilesBelow(data), std::set<std::string>{});
    // With nothing registered there is nothing to do, and that is no failure.
    EXPECT_EQ(server.unregisterServer(), S_OK);
    EXPECT_EQ(FilesBelow(data), std::set<std::string>{});
}

TEST_F(ThumbnailRegistration, EachFileReplacesTheOldOneWholeByRenaming) {
    WriteText(data + "/" + kEntry, "old entry\n");
    // A second name of the old file sees the old bytes: the new file was written beside
    // it and renamed over its name, never written into it.
    std::filesystem::create_hard_link(data + "/" + kEntry, folder / "second-name");
    ASSERT_EQ(server.registerServer(), S_OK);
    EXPECT_EQ(Text(data + "/" + kEntry), ExpectedEntry());
    EXPECT_EQ(Text(folder / "second-name"), "old entry\n");
}

TEST_F(ThumbnailRegistration, OtherProgramsEntriesSurviveUnregistration) {
    const std::string other = "[Thumbnailer Entry]\nTryExec=/opt/other/bin/s64thumb\n"
                              "Exec=/opt/other/bin/s64thumb %i %o %s\n"
                              "MimeType=application/x-ombrel-snapshot;\n";
    WriteText(data + "/thumbnailers/other-s64.thumbnailer", other);
    ASSERT_EQ(server.registerServer(), S_OK);
    ASSERT_EQ(server.unregisterServer(), S_OK);
    EXPECT_EQ(FilesBelow(data), std::set<std::string>{"thumbnailers/other-s64.thumbnailer"});
    EXPECT_EQ(Text(data + "/thumbnailers/other-s64.thumbnailer"), other);

    // An entry under our file name that names another program stays, and so does the
    // MIME type it draws.
    WriteText(data + "/" + kEntry, other);
    WriteText(data + "/" + kPackage, kExpectedPackage);
    ASSERT_EQ(server.unregisterServer(), S_OK);
    EXPECT_EQ(Text(data + "/" + kEntry), other);
    EXPECT_EQ(Text(data + "/" + kPackage), kExpectedPackage);
}

TEST_F(ThumbnailRegistration, UnwritableFolderIsAccessDeniedWithNothingWritten) {
    // The data folder can be neither made nor written by the registering user. Root may
    // write anywhere, so as root the registration runs as an unprivileged user.
    ASSERT_EQ(chmod(folder.Path().c_str(), 0555), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        const HRESULT hr = server.registerServer();
        _exit(hr == E_ACCESSDENIED ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    chmod(folder.Path().c_str(), 0700);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 3) << "could not become an unprivileged user";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the registration did not answer E_ACCESSDENIED";
    EXPECT_FALSE(std::filesystem::exists(data));
}

TEST_F(ThumbnailRegistration, FailureHalfWayTakesBackWhatWasWritten) {
    // The MIME folder cannot be made: a file stands in its place.
    WriteText(data + "/mime", "not a folder");
    EXPECT_TRUE(Failed(server.registerServer()));
    EXPECT_EQ(FilesBelow(data), std::set<std::string>{"mime"});
    EXPECT_FALSE(std::filesystem::exists(data + "/thumbnailers")) << "the folder it made went too";
    std::filesystem::remove(data + "/mime");

    // The package cannot replace a folder of its name: the earlier entry comes back.
    WriteText(data + "/" + kEntry, "the earlier entry\n");
    std::filesystem::create_directories(data + "/" + kPackage);
    EXPECT_TRUE(Failed(server.registerServer()));
    EXPECT_EQ(Text(data + "/" + kEntry), "the earlier entry\n");
    std::filesystem::remove(data + "/" + kPackage);

    // The MIME database updater fails: both files go again.
    std::filesystem::remove(data + "/" + kEntry);
    WriteText(tools + "/update-mime-database", "#!/bin/sh\nexit 3\n");
    std::filesystem::permissions(tools + "/update-mime-database",
                                 std::filesystem::perms::owner_all);
    EXPECT_EQ(server.registerServer(), E_FAIL);
    EXPECT_EQ(FilesBelow(data), std::set<std::string>{});
}

TEST_F(ThumbnailRegistration, UpdaterIsRunOnTheMimeFolder) {
    // A stand-in updater that notes its arguments.
    const std::string log = folder / "updater.log";
    WriteText(tools + "/update-mime-database",
              "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log + "'\n");
    std::filesystem::permissions(tools + "/update-mime-database",
                                 std::filesystem::perms::owner_all);
    ASSERT_EQ(server.registerServer(), S_OK);
    EXPECT_EQ(Text(log), data + "/mime\n");
    ASSERT_EQ(server.unregisterServer(), S_OK);
    EXPECT_EQ(Text(log), data + "/mime\n" + data + "/mime\n");
}

} // namespace
} // namespace thumbnail_test
