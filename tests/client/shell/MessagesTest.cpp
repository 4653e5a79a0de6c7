// The client's words for failures it did not cause: a peer that gave no answer, and an
// application server that answered under another path.

#include "client/shell/Messages.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

namespace korvane {
namespace {

struct TNoAnswerCase {
  httplib::Error Error;
  TPeer Peer;
  std::string Advice;  // a part of the text: what to do
};

// Every failure a connection can meet reads as "Sem resposta de URL: what and what to do
// (the failure's name)", and tells whose setting to look at.
TEST(MessagesTest, NoAnswerSaysWhatWentWrongAndWhatToDo) {
  using E = httplib::Error;
  using P = TPeer;
  const TNoAnswerCase cases[] = {
      {E::Connection, P::ApplicationServer, "verifique se o servidor de aplicação está no ar e se o endereço e a porta"},
      {E::Connection, P::TraceabilityService, "verifique se o serviço de rastreabilidade está no ar"},
      {E::ConnectionTimeout, P::ApplicationServer, "a conexão demorou demais"},
      {E::Read, P::TraceabilityService, "a resposta não pôde ser lida"},
      {E::Write, P::TraceabilityService, "o pedido não pôde ser enviado (conexão fechada); tente de novo"},
      {E::SSLConnection, P::ApplicationServer, "confira se o servidor de aplicação atende em https nesta porta"},
      {E::SSLServerVerification, P::ApplicationServer,
       "o certificado do servidor de aplicação não é confiável; informe em \"app_server_ca\""},
      {E::SSLServerVerification, P::TraceabilityService, "informe em \"api_ca\" (ekorvane.json) o arquivo PEM"},
      {E::SSLLoadingCerts, P::TraceabilityService, "confira o arquivo PEM de \"api_ca\""},
      {E::BindIPAddress, P::ApplicationServer, "verifique a rede deste computador"},
      {E::Canceled, P::ApplicationServer, "o pedido foi cancelado"},
      {E::Compression, P::TraceabilityService, "não pôde ser descompactada"},
      {E::ExceedRedirectCount, P::TraceabilityService, "redirecionamentos demais"},
  };
  for (const TNoAnswerCase& c : cases) {
    const std::string name = httplib::to_string(c.Error);
    SCOPED_TRACE(name);
    const std::string text = MsgSemRespostaDe(c.Peer, "https://svc.example/api/v4/autenticacao", c.Error);
    EXPECT_TRUE(text.starts_with("Sem resposta de https://svc.example/api/v4/autenticacao: ")) << text;
    EXPECT_NE(text.find(c.Advice), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(" (" + name + ")")) << text;
  }
}

TEST(MessagesTest, RedirectionSaysWhichWayTheDeveloperModeGoes) {
  EXPECT_EQ(MsgRedirecionado(302, true),
            "o servidor respondeu 302: ele atende na raiz, não sob /KorvaneServer.dll; ligue o Modo Desenvolvedor "
            "(\"dev\": 1 no envio automático)");
  EXPECT_EQ(MsgRedirecionado(301, false),
            "o servidor respondeu 301: ele está publicado sob /KorvaneServer.dll; desligue o Modo Desenvolvedor "
            "(\"dev\": 0 no envio automático)");
}

}  // namespace
}  // namespace korvane
