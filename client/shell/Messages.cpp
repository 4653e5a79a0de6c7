/*
 * Builds the client's Portuguese texts for progress, errors, summaries and questions, keeping the
 * wording in one place. Callers pass the variable parts and get a std::string that owns its
 * characters, so the string_view arguments need to live just for the call. Some functions return
 * fragments meant to sit inside another message, which is why certain texts start in lower case or
 * with a space. The no-answer message is the one chosen from a table, by HTTP error, and worded
 * for the peer that was called. Nothing here keeps state between calls.
 */
#include "client/shell/Messages.h"

#include "platform/common/Text.h"

#include <fmt/format.h>
#include <httplib.h>

namespace korvane {

namespace {

// Reserves the combined length first, so both appends fit in one buffer. The parts are copied as
// they are: a brace in a server's message has no special meaning here.
std::string Join(std::string_view head, std::string_view tail) {
  std::string text;
  text.reserve(head.size() + tail.size());
  text.append(head).append(tail);
  return text;
}

// What went wrong when a peer gave no answer, and what to do about it. "{ca}" is the
// setting that names the authority to trust; "{peer}" the peer's name, "{of}" its genitive.
struct TNoAnswerText {
  httplib::Error Error;
  std::string_view Text;
};

// These texts are format strings filled in by MsgSemRespostaDe, so a literal brace would have to
// be doubled and a placeholder must be one of peer, of or ca. An error without an entry gets that
// function's default text. Each error should appear once, since a later duplicate would win.
constexpr TNoAnswerText NoAnswerTexts[] = {
    {httplib::Error::Connection,
     "a conexão não pôde ser feita; verifique se {peer} está no ar e se o endereço e a porta estão certos"},
    {httplib::Error::ConnectionTimeout,
     "a conexão demorou demais; verifique a rede e se {peer} está no ar"},
    {httplib::Error::BindIPAddress, "o endereço local não pôde ser usado; verifique a rede deste computador"},
    {httplib::Error::Read,
     "a resposta não pôde ser lida (conexão fechada ou tempo esgotado); tente de novo e, se persistir, "
     "verifique {peer}"},
    {httplib::Error::Write, "o pedido não pôde ser enviado (conexão fechada); tente de novo"},
    {httplib::Error::ExceedRedirectCount, "redirecionamentos demais; confira o endereço"},
    {httplib::Error::Canceled, "o pedido foi cancelado"},
    {httplib::Error::SSLConnection,
     "a conexão segura (TLS) falhou; confira se {peer} atende em https nesta porta"},
    {httplib::Error::SSLLoadingCerts,
     "os certificados confiáveis não puderam ser carregados; confira o arquivo PEM de {ca}"},
    {httplib::Error::SSLServerVerification,
     "o certificado {of} não é confiável; informe em {ca} o arquivo PEM da autoridade que o emitiu"},
    {httplib::Error::Compression, "a resposta não pôde ser descompactada"},
};

// Name carries its article and Of its contracted preposition, because Portuguese joins "de" and
// "o" into "do" and a plain "de {peer}" would read wrongly. CaSetting already includes its
// quotation marks and the name of the settings file.
struct TPeerWords {
  std::string_view Name;
  std::string_view Of;
  std::string_view CaSetting;
};

TPeerWords WordsOf(TPeer peer) {
  switch (peer) {
    case TPeer::ApplicationServer:
      return {"o servidor de aplicação", "do servidor de aplicação", "\"app_server_ca\" (ekorvane.json)"};
    // Leaves the switch for the return below, so the function returns a value on every path. A new
    // peer added without its own case would get the traceability service's words.
    case TPeer::TraceabilityService: break;
  }
  return {"o serviço de rastreabilidade", "do serviço de rastreabilidade", "\"api_ca\" (ekorvane.json)"};
}

}  // namespace

std::string MsgVerificandoPacotes(std::string_view date) { return Join("Verificando pacotes pendentes de: ", date); }
std::string MsgEnviandoData(std::string_view date) { return Join("Enviando Data: ", date); }
std::string MsgRecebendoDados(std::string_view stage) { return fmt::format("Recebendo dados de {}...", stage); }
std::string MsgEnviandoDados(std::string_view stage) { return fmt::format("Enviando dados de {}...", stage); }
// The count follows the name in brackets: "itens" and 12 give "Enviando itens (12)...".
std::string MsgEnviandoArray(std::string_view resource, std::size_t elements) {
  return fmt::format("Enviando {} ({})...", resource, elements);
}
std::string MsgEnviandoPacote(int actual, int total) { return fmt::format("Enviando pacote {} de {}", actual, total); }
std::string MsgErroStatus(int status) { return fmt::format("[Erro: {}]", status); }
std::string MsgErroDoServico(std::string_view message) { return Join("[Erro] ", message); }

std::string MsgErroAoFazerLogin(std::string_view reason) { return Join("Erro ao fazer login: ", reason); }
std::string MsgErroAoEncerrarSessao(std::string_view reason) { return Join("Erro ao encerrar sessão: ", reason); }
std::string MsgErroNoEnvio(std::string_view reason) { return Join("Erro no envio: ", reason); }
std::string MsgErroDeTipo(std::string_view kind, std::string_view message) {
  return fmt::format("Erro: {} - {}", kind, message);
}
std::string MsgErroAoCarregarPacote(std::string_view reason) {
  return Join("Erro ao carregar o pacote pendente: ", reason);
}
std::string MsgErroAoGravarResultado(std::string_view reason) {
  return Join("Erro ao gravar o resultado do envio: ", reason);
}
std::string MsgErroAoGravarLogEnvio(std::string_view reason) { return Join("Erro ao gravar o log de envio: ", reason); }
std::string MsgErroAoGravarResumo(std::string_view reason) {
  return Join("Erro ao gravar o resumo da execução: ", reason);
}
// The reason comes first in the sentence and the seconds last; the caller supplies the remaining
// or full time, as nothing is calculated here.
std::string MsgReservaNaoLiberada(std::string_view reason, long long seconds) {
  return fmt::format(
      "Aviso: a reserva do pacote não pôde ser liberada ({}); o próximo envio desta máquina a retoma, e ela expira "
      "sozinha em {} s.",
      reason, seconds);
}
// States as fact that the earlier process is gone, so the caller must have established that before
// using this text.
std::string MsgReservaRetomada(long long process) {
  return fmt::format("A reserva do pacote era do processo {} desta máquina, que não existe mais: este envio a retoma.",
                     process);
}
std::string MsgReservaNaoRenovada(long long package) {
  return fmt::format(
      "A reserva do pacote {} não pôde ser renovada a tempo (o servidor de aplicação não respondeu): o envio parou "
      "antes do próximo envio ao serviço.",
      package);
}
std::string MsgPastaJsonNaoCriada(std::string_view folder, std::string_view reason) {
  return fmt::format("A pasta dos arquivos JSON não pôde ser criada ({}): {}", folder, reason);
}
std::string MsgArquivoJsonNaoGravado(std::string_view reason) {
  return Join("O arquivo JSON não pôde ser gravado: ", reason);
}
// Returns a fragment without a final stop, for use inside a sentence: "ana", "PC01" and 4120 give
// "ana em PC01 (processo 4120)".
std::string MsgDonoDaReserva(std::string_view user, std::string_view host, std::int64_t process) {
  return fmt::format("{} em {} (processo {})", user, host, process);
}

// The wait is shown with one decimal, so 2 seconds reads "2.0 s". With attempt 2 and retries 5 the
// text ends in "nova tentativa em 2.0 s (2 de 5)...". The attempt comes before the total, and
// swapping the two integers would still compile.
std::string MsgNovaTentativa(std::string_view stage, std::string_view why, double seconds, int attempt,
                             int retries) {
  return fmt::format("{}: {}; nova tentativa em {:.1f} s ({} de {})...", stage, why, seconds, attempt, retries);
}
// Starts in lower case and names no stage, so it can serve as the `why` of MsgNovaTentativa, which
// puts the stage and a colon before it.
std::string MsgServicoPediuRepetir(int status, std::string_view reason) {
  return fmt::format("o serviço pediu para repetir ({} {})", status, reason);
}
// The 413 is part of the wording, not a parameter, so this text fits no other status. The size is
// that of the body sent, made readable by ByteSizeText.
std::string MsgTamanhoRecusado(std::string_view stage, std::size_t bodyBytes) {
  return fmt::format("o serviço recusou o tamanho de {}: {} (413)", stage, ByteSizeText(bodyBytes));
}
// A warning, not a failure: it says the log is still written, without the data sent, so it belongs
// to a path that does store that shorter log.
std::string MsgLogDoEnvioGrandeDemais(std::size_t logBytes) {
  return fmt::format("Aviso: o servidor de aplicação recusou o log do envio ({}) por ser grande demais; ele é "
                     "gravado sem os dados enviados. Para guardá-los, aumente [Listener] MaxBodyBytesLoggedIn no "
                     "servidor.",
                     ByteSizeText(logBytes));
}
// Stands in for a body that was left out, keeping its size visible to whoever reads the record.
std::string MsgCorpoNaoGravado(std::size_t bodyBytes) { return "não gravado: " + ByteSizeText(bodyBytes); }

// Words the outcome as unknown, not as failed: the service may have the data although no receipt
// arrived. The promise about the next send holds only while the caller repeats it with the same
// idempotency key.
std::string MsgSemRecibo(std::string_view stage, int attempts, std::string_view reason) {
  return fmt::format(
      "Sem recibo do serviço para {} após {} tentativa(s) ({}): o envio não foi confirmado e o serviço pode "
      "tê-lo recebido; o próximo envio o repete com a mesma chave de idempotência",
      stage, attempts, reason);
}
// The 200 is fixed in the text, so this is for a successful status whose answer lacks
// "request_id". Empty content is replaced by "(resposta vazia)", which keeps the message from
// ending in a bare colon.
std::string MsgRespostaSemRecibo(std::string_view stage, std::string_view content) {
  return fmt::format("{}: o serviço respondeu 200 sem recibo (\"request_id\"); o envio não foi confirmado: {}", stage,
                     content.empty() ? std::string_view("(resposta vazia)") : content);
}
// Status and reason are printed side by side: "itens", 204 and "No Content" give "itens: 204 No
// Content sem conteúdo na resposta".
std::string MsgRespostaSemConteudo(std::string_view stage, int status, std::string_view reason) {
  return fmt::format("{}: {} {} sem conteúdo na resposta", stage, status, reason);
}
std::string MsgErroAoAutenticar(int status, std::string_view reason) {
  return fmt::format("Erro ao autenticar: {} - {}", status, reason);
}

// The day is joined to "pacote" without a space, so it must bring its own, as MsgDoDia's result
// does: " de hoje" gives "Resumo: pacote de hoje enviado." An empty day gives "Resumo: pacote
// enviado."
std::string MsgResumoEnviado(std::string_view day) { return fmt::format("Resumo: pacote{} enviado.", day); }
std::string MsgResumoSimulado(std::string_view day) {
  return fmt::format("Resumo: pacote{} simulado; nada foi enviado ao serviço.", day);
}
std::string MsgResumoNadaAEnviar(std::string_view day) { return fmt::format("Resumo: nada a enviar{}.", day); }
// With no day known, the word "pacote" is dropped too, as the run may have failed before reaching
// a package: "Resumo: não enviado: " and the reason.
std::string MsgResumoNaoEnviado(std::string_view day, std::string_view reason) {
  return day.empty() ? Join("Resumo: não enviado: ", reason)
                     : fmt::format("Resumo: pacote{} não enviado: {}", day, reason);
}
// Lower-case twin of MsgErroAoFazerLogin, to follow a colon. Passed as the reason to
// MsgResumoNaoEnviado with an empty day, it gives "Resumo: não enviado: erro ao fazer login: ...".
std::string MsgMotivoLogin(std::string_view reason) { return Join("erro ao fazer login: ", reason); }
std::string MsgMotivoCarregarPacote(std::string_view reason) {
  return Join("erro ao carregar o pacote pendente: ", reason);
}

std::string MsgPacoteSemLinha(std::int64_t package) {
  return fmt::format("O pacote {} não tem linha para enviar; atualize a lista de pacotes pendentes", package);
}
// The row's key comes first and the table second, giving "A linha 15 de ITENS não foi
// encontrada...".
std::string MsgLinhaDoElementoNaoEncontrada(std::int64_t idPk, std::string_view table) {
  return fmt::format("A linha {} de {} não foi encontrada no servidor; atualize a lista de pacotes pendentes e "
                     "envie de novo",
                     idPk, table);
}
// The leading space is deliberate: the summary texts insert this fragment directly after a word,
// and an empty string can take its place.
std::string MsgDoDia(std::string_view date) { return fmt::format(" de {}", date); }
// Pads each part to two digits, so 9, 5 and 7 give "09:05:07 - " before the text. The values are
// printed without a range check.
std::string MsgLinhaComHora(int hour, int minute, int second, std::string_view text) {
  return fmt::format("{:02}:{:02}:{:02} - {}", hour, minute, second, text);
}
std::string MsgSequenciaSemValor(std::string_view sequence) {
  return fmt::format("A sequência {} não deu valor; confira-a no banco de dados do ERP", sequence);
}
// The server's version goes first and the client's second. Both are string views, so a swapped
// call would compile and blame the wrong side; CheckServerVersion passes them in this order.
std::string MsgVersaoIncompativel(std::string_view server, std::string_view client) {
  return fmt::format("Versão do servidor de aplicação ({}) não é compatível com esse App ({})", server, client);
}
std::string MsgArgumentosErrados(std::string_view method) {
  return fmt::format("Argumentos errados para {}", method);
}
// `expected` completes "não é", so it must be a noun phrase with its article, such as "um número";
// `got` is what came back.
std::string MsgResultadoInesperado(std::string_view method, std::string_view expected, std::string_view got) {
  return fmt::format("O resultado de {} não é {}: {}; confira se o servidor de aplicação é da versão deste App", method,
                     expected, got);
}
std::string MsgStatusProcessamentoForaDaFaixa(std::string_view status) {
  return fmt::format(
      "O status do processamento está fora da faixa: {}; confira se o servidor de aplicação é da versão deste App",
      status);
}

// Outermost layer of a configuration error. For the text abc under "porta", MsgNaoInteiro gives
// "'abc' não é um número inteiro", MsgChaveDeConfiguracao puts "porta" and a colon before it, and
// this adds the file. LoadFromJSONFile passes the inner text as `fault`.
std::string MsgArquivoDeConfiguracao(std::string_view file, std::string_view fault) {
  return fmt::format("Arquivo de configuração '{}': {}", file, fault);
}
std::string MsgChaveDeConfiguracao(std::string_view key, std::string_view fault) {
  return fmt::format("\"{}\": {}", key, fault);
}
// Adds no quotation marks around the value: RequiredInteger supplies them for a scalar and leaves
// them off for the JSON text of other kinds.
std::string MsgNaoInteiro(std::string_view value) { return fmt::format("{} não é um número inteiro", value); }
std::string MsgNaoTexto(std::string_view value) { return fmt::format("{} não é um texto", value); }
std::string MsgForaDaFaixa(std::string_view value) { return fmt::format("{} está fora da faixa", value); }

std::string MsgArquivoDeAjustes(std::string_view file, std::string_view fault) {
  return fmt::format("Arquivo de ajustes do cliente '{}': {}", file, fault);
}
std::string MsgJsonInvalido(std::string_view why) { return Join("não é JSON válido: ", why); }
std::string MsgChaveNaoTexto(std::string_view key) { return fmt::format("\"{}\" não é um texto", key); }
// `what` describes the accepted value and follows "não é", so a fragment such as "um número
// inteiro de 1 a 8" fits.
std::string MsgChaveNaoNumero(std::string_view key, std::string_view what) {
  return fmt::format("\"{}\" não é {}", key, what);
}
// Returns a noun phrase, not a sentence, of the form MsgChaveNaoNumero takes as `what`. The lower
// bound 1 is fixed in the text and must agree with the check that uses it.
std::string MsgPostsSimultaneos(int most) { return fmt::format("um número inteiro de 1 a {}", most); }
std::string MsgCredencialIlegivel(std::string_view file) {
  return fmt::format("A credencial '{}' não pode ser lida; confira LoadCredential= do serviço", file);
}
std::string MsgUrlDoServicoNaoHttps(std::string_view url) {
  return fmt::format(
      "O endereço do serviço de rastreabilidade precisa ser uma URL https:// com um host (\"api_url\"): {}", url);
}
// Takes the bare setting name and adds the quotation marks itself, unlike CaSetting in TPeerWords,
// which already has them.
std::string MsgAutoridadeAusente(std::string_view file, std::string_view setting) {
  return fmt::format(
      "O arquivo da autoridade certificadora '{}' (\"{}\" em ekorvane.json) não existe; corrija o caminho ou deixe "
      "o valor vazio para usar as autoridades do sistema",
      file, setting);
}
// Starts in lower case, so it can follow a prefix ending in a colon, such as the one in
// MsgErroAoGravarResumo.
std::string MsgResumoNaoGravado(std::string_view file) {
  return fmt::format("o arquivo de resumo '{}' não pode ser gravado; confira a pasta e suas permissões", file);
}
std::string MsgResumoNaoSubstituido(std::string_view file, std::string_view reason) {
  return fmt::format("o arquivo de resumo '{}' não pode ser substituído: {}", file, reason);
}

std::string MsgDesejaProcessar(std::string_view date) {
  return fmt::format("Deseja processar o pacote de dados do dia {}?", date);
}
std::string MsgDesejaReprocessar(std::string_view date) {
  return fmt::format("Deseja reprocessar o pacote de dados do dia {}?", date);
}
std::string MsgDesejaEnviar(std::string_view date) {
  return fmt::format("Deseja enviar o pacote de dados do dia {} ?", date);
}
// Takes the typed text and not a number, because the input may not be one at all; quoting it makes
// an empty entry visible as ''.
std::string MsgPortaInvalida(std::string_view text) {
  return fmt::format("'{}' não é uma porta válida: informe um número inteiro", text);
}
std::string MsgLoginNaoSalvo(std::string_view reason) { return Join("O login não pôde ser salvo: ", reason); }
// Carries the program's prefix in its own text, so passing the result through MsgDoPrograma would
// print "ekorvane: " twice.
std::string MsgSessaoNaoEncerradaAoFechar(std::string_view reason) {
  return Join("ekorvane: a sessão no servidor de aplicação não pôde ser encerrada: ", reason);
}
std::string MsgAjustesDoServicoIlegiveis(std::string_view reason) {
  return Join("As configurações do serviço de rastreabilidade não puderam ser lidas: ", reason);
}
std::string MsgPastaNaoCriada(std::string_view folder, std::string_view reason) {
  return fmt::format("A pasta {} não pôde ser criada: {}", folder, reason);
}
std::string MsgArquivoIlegivel(std::string_view file, std::string_view reason) {
  return fmt::format("O arquivo {} não pôde ser lido: {}", file, reason);
}
std::string MsgArquivoNaoSubstituido(std::string_view file, std::string_view reason) {
  return fmt::format("O arquivo {} não pôde ser substituído: {}", file, reason);
}
std::string MsgArquivoNaoRemovido(std::string_view file, std::string_view reason) {
  return fmt::format("O arquivo {} não pôde ser removido: {}", file, reason);
}
// Has no prefix; MsgDoPrograma can add it, giving "ekorvane: a opção --x precisa de um valor" for
// the option --x.
std::string MsgOpcaoSemValor(std::string_view option) { return fmt::format("a opção {} precisa de um valor", option); }
std::string MsgOpcaoDesconhecida(std::string_view option) { return fmt::format("opção desconhecida: {}", option); }
std::string MsgDoPrograma(std::string_view message) { return Join("ekorvane: ", message); }
std::string MsgArquivoNaoPodeSerLido(std::string_view file) {
  return fmt::format("o arquivo '{}' não pode ser lido", file);
}

// Formats in two steps: the table text is filled with the peer's words first, and the result is
// then inserted as plain data beside the URL. A brace in the URL is therefore not read as a
// placeholder.
std::string MsgSemRespostaDe(TPeer peer, std::string_view url, httplib::Error error) {
  const TPeerWords words = WordsOf(peer);
  // Default for an error the table does not list; the library's own name for it, added at the end,
  // still tells such cases apart.
  std::string_view text = "erro desconhecido";
  for (const auto& entry : NoAnswerTexts)
    if (entry.Error == error) text = entry.Text;
  // fmt::runtime is needed because the inner format string is chosen at run time and cannot be
  // checked when compiling. Named arguments a text does not use are ignored, so the same three
  // serve each entry. For SSLServerVerification and the application server, "{of}" becomes "do
  // servidor de aplicação" and "{ca}" names "app_server_ca".
  return fmt::format("Sem resposta de {}: {} ({})", url,
                     fmt::format(fmt::runtime(text), fmt::arg("peer", words.Name), fmt::arg("of", words.Of),
                                 fmt::arg("ca", words.CaSetting)),
                     httplib::to_string(error));
}

// The method comes first and the raw answer last, where its length does not break up the advice.
std::string MsgNaoEhServidorDeAplicacao(std::string_view method, std::string_view answer) {
  return fmt::format(
      "Quem respondeu não é o servidor de aplicação (a resposta a {} não é do protocolo): confira o endereço, a "
      "porta e o Modo Desenvolvedor. Resposta: {}",
      method, answer);
}

std::string MsgCaminhoSemServidor(int status, std::string_view reason) {
  return fmt::format(
      "o servidor respondeu {} ({}): não há servidor de aplicação neste endereço; confira o endereço, a porta e o "
      "Modo Desenvolvedor",
      status, reason);
}

// `underScriptPath` says how the failed request was addressed, and the advice is to switch to the
// other way. True means the path was used, so developer mode should go on, which makes
// SetLogonSettings leave UrlPath empty; false means the root was used and the mode should go off.
std::string MsgRedirecionado(int status, bool underScriptPath) {
  if (underScriptPath)
    return fmt::format(
        "o servidor respondeu {}: ele atende na raiz, não sob /KorvaneServer.dll; ligue o Modo Desenvolvedor "
        "(\"dev\": 1 no envio automático)",
        status);
  return fmt::format(
      "o servidor respondeu {}: ele está publicado sob /KorvaneServer.dll; desligue o Modo Desenvolvedor "
      "(\"dev\": 0 no envio automático)",
      status);
}

}  // namespace korvane
