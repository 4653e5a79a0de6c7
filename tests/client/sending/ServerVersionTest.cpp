// The unattended run's logon against a stand-in application server on loopback: the client
// goes on only with a server of the version it was built with.

#include "KorvaneVersion.h"
#include "client/sending/SendPackagesClass.h"

#include "platform/rest/RestServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace korvane {
namespace {

constexpr std::int64_t DefaultCompany = 12;

// TKorvane with the two methods a logon calls; GetServerVersion answers `version`.
TRemoteClassRegistry VersionRegistry(const std::string& version) {
  struct TStandIn {};
  TRemoteClassOf<TStandIn> korvane("TKorvane");
  korvane
      .Method("GetServerVersion", TVerb::Get, {}, TResultKind::String,
              [version](TStandIn&, const TRemoteArguments&) { return version; })
      .Method("GetEmpresaDefault", TVerb::Get, {TParamKind::String}, TResultKind::Integer,
              [](TStandIn&, const TRemoteArguments&) { return DefaultCompany; });
  TRemoteClassRegistry registry;
  registry.Add(std::move(korvane).Build());
  return registry;
}

struct TLogonCase {
  std::string ServerVersion;
  bool LoggedOn;
  std::string Output;  // what the console shows after the time stamp; empty: nothing
};

TEST(ServerVersion, LogonGoesOnOnlyWithTheServerVersionTheClientWasBuiltWith) {
  const std::string own(KorvaneServerVersion);
  const TLogonCase cases[] = {
      {own, true, ""},
      {"6.14.46", false,
       "Erro ao fazer login: Versão do servidor de aplicação (6.14.46) não é compatível com esse App (" + own + ")"},
      {own + ".1", false,
       "Erro ao fazer login: Versão do servidor de aplicação (" + own +
           ".1) não é compatível com esse App (" + own + ")"},
  };
  for (const TLogonCase& c : cases) {
    SCOPED_TRACE(c.ServerVersion);
    const TRemoteClassRegistry registry = VersionRegistry(c.ServerVersion);
    TRestServerSettings settings;
    settings.BindAddress = "127.0.0.1";
    settings.Port = 0;
    TRestServer server(registry, {}, settings);
    server.Start();

    test::TTempDir dir;
    const auto file = dir.Path() / "ekorvane.json";
    std::ofstream(file) << R"({"porta":)" << server.Port()
                        << R"(,"usuario":"ana@example.com","senha":"x","servidor":"127.0.0.1",)"
                        << R"("intervalodias":0,"ssl":0,"dev":1})";
    TParamGlobal config;
    ASSERT_EQ(config.LoadFromJSONFile(file), TConfigLoad::Loaded);
    std::ostringstream out;
    TConsoleSendDisplay console(out);
    TClientModuleKorvane module;
    {
      TSendPackages sender(nullptr, console, config, TTraceabilitySettings{}, module);
      EXPECT_EQ(sender.Logon(), c.LoggedOn);
    }
    module.ClearLogonSettings();  // closes the kept-alive connection, so the listener stops at once
    server.Stop();

    const std::string output = out.str();
    if (c.Output.empty()) {
      EXPECT_EQ(output, "");
      EXPECT_EQ(config.EmpresaID(), DefaultCompany);
    } else {
      EXPECT_NE(output.find(" - " + c.Output + "\n"), std::string::npos) << output;
      EXPECT_EQ(config.EmpresaID(), 0);
    }
  }
}

}  // namespace
}  // namespace korvane
