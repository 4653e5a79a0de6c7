#pragma once
// The client's own texts: every message that the window and the console show and that the
// client writes itself, in Portuguese, each saying what went wrong and what to do about it,
// and the window's captions. Code that shows or throws a text takes it from here; the fixed
// texts of the send's console and send page ("Erro ao fazer login: ", the stage lines) stand
// as they are.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace httplib {
enum class Error;
}  // namespace httplib

namespace korvane {

// ---------------------------------------------------------------------------------------
// Lines of a send (console and send page)

inline constexpr std::string_view MsgRecebendoPacotes = "Recebendo pacotes a serem enviados...";
inline constexpr std::string_view MsgRecebendoToken = "Recebendo Token de Autenticação...";
inline constexpr std::string_view MsgOk = "[Ok]";
inline constexpr std::string_view MsgCancelado = "[Cancelado]";
inline constexpr std::string_view MsgErroSemRecibo = "[Erro: 200 sem recibo]";
inline constexpr std::string_view MsgErroDesconhecidoNaThread = "Erro desconhecido na thread.";
inline constexpr std::string_view MsgPacoteJaEnviado = "O pacote já foi enviado por outro envio; nada a enviar.";
inline constexpr std::string_view MsgReservaDeOutroEnvio =
    "Aviso: a reserva do pacote já não era deste envio ao liberá-la.";
inline constexpr std::string_view MsgSessaoNaoEncerrada =
    "Aviso: o envio terminou, mas a sessão no servidor de aplicação não pôde ser encerrada.";
inline constexpr std::string_view MsgTokenRecusado = "Token recusado pelo serviço (401); autenticando de novo...";

std::string MsgVerificandoPacotes(std::string_view date);   // "Verificando pacotes pendentes de: " + date
std::string MsgEnviandoData(std::string_view date);         // "Enviando Data: " + date
std::string MsgRecebendoDados(std::string_view stage);      // "Recebendo dados de " + stage + "..."
std::string MsgEnviandoDados(std::string_view stage);       // "Enviando dados de " + stage + "..."
std::string MsgEnviandoArray(std::string_view resource, std::size_t elements);  // "Enviando %s (%d)..."
std::string MsgEnviandoPacote(int actual, int total);       // "Enviando pacote %d de %d"
std::string MsgErroStatus(int status);                      // "[Erro: %d]"
std::string MsgErroDoServico(std::string_view message);     // "[Erro] " + message

std::string MsgErroAoFazerLogin(std::string_view reason);   // "Erro ao fazer login: " + reason
std::string MsgErroAoEncerrarSessao(std::string_view reason);
std::string MsgErroNoEnvio(std::string_view reason);        // the console's end of a failed send
// The window's end of a failed send: "Erro: " + the error's kind + " - " + its message.
std::string MsgErroDeTipo(std::string_view kind, std::string_view message);
std::string MsgErroAoCarregarPacote(std::string_view reason);
std::string MsgErroAoGravarResultado(std::string_view reason);
std::string MsgErroAoGravarLogEnvio(std::string_view reason);
std::string MsgErroAoGravarResumo(std::string_view reason);
// The claim could not be released: the next send from this machine takes it over, or it
// lapses after `seconds`.
std::string MsgReservaNaoLiberada(std::string_view reason, long long seconds);
// A claim left by a process of this machine that is gone, taken over by this send.
std::string MsgReservaRetomada(long long process);
// The claim could not be renewed in time: the send stops before its next post.
std::string MsgReservaNaoRenovada(long long package);
std::string MsgPastaJsonNaoCriada(std::string_view folder, std::string_view reason);
std::string MsgArquivoJsonNaoGravado(std::string_view reason);
// Who holds a package's claim, as a second send is told.
std::string MsgDonoDaReserva(std::string_view user, std::string_view host, std::int64_t process);

// The service's retries.
std::string MsgNovaTentativa(std::string_view stage, std::string_view why, double seconds, int attempt,
                             int retries);
std::string MsgServicoPediuRepetir(int status, std::string_view reason);
std::string MsgSemRecibo(std::string_view stage, int attempts, std::string_view reason);
std::string MsgRespostaSemRecibo(std::string_view stage, std::string_view content);
std::string MsgRespostaSemConteudo(std::string_view stage, int status, std::string_view reason);
std::string MsgErroAoAutenticar(int status, std::string_view reason);  // "Erro ao autenticar: status - reason"
// A body the service refused as too large: "o serviço recusou o tamanho de animais: 73.6 MB (413)".
std::string MsgTamanhoRecusado(std::string_view stage, std::size_t bodyBytes);
// The package row's write-back refused by the application server as too large, and what its
// log keeps instead of each body.
std::string MsgLogDoEnvioGrandeDemais(std::size_t logBytes);
std::string MsgCorpoNaoGravado(std::size_t bodyBytes);  // "não gravado: 73.6 MB"
inline constexpr std::string_view MsgAutenticacaoNaoJson =
    "A resposta de autenticação do serviço de rastreabilidade não é um objeto JSON: confira \"api_url\"";
inline constexpr std::string_view MsgSimulacaoNaoEnvia = "Simulação: nada é enviado ao serviço de rastreabilidade";

// ---------------------------------------------------------------------------------------
// The unattended run's summary line and reasons

std::string MsgResumoEnviado(std::string_view day);   // day: "" or " de DD/MM/YYYY"
std::string MsgResumoSimulado(std::string_view day);
std::string MsgResumoNadaAEnviar(std::string_view day);
std::string MsgResumoNaoEnviado(std::string_view day, std::string_view reason);
inline constexpr std::string_view MsgErroNaoIdentificado = "erro não identificado";
inline constexpr std::string_view MsgServicoRecusouEnvio = "o serviço recusou o envio";
inline constexpr std::string_view MsgLogEnvioNaoGravado = "o log de envio não pôde ser gravado";
std::string MsgMotivoLogin(std::string_view reason);         // "erro ao fazer login: " + reason
std::string MsgMotivoCarregarPacote(std::string_view reason);

// ---------------------------------------------------------------------------------------
// Errors the client raises itself

std::string MsgPacoteSemLinha(std::int64_t package);
std::string MsgSequenciaSemValor(std::string_view sequence);
// An element whose row the server no longer has when its integration id is recorded.
std::string MsgLinhaDoElementoNaoEncontrada(std::int64_t idPk, std::string_view table);
// The status of a send-log entry of a service's error.
inline constexpr std::string_view MsgStatusErro = "Erro";
// " de dd/mm/aaaa": the day a run's summary line names (empty when it knows none).
std::string MsgDoDia(std::string_view date);
// "HH:MM:SS - text": every message line of a send.
std::string MsgLinhaComHora(int hour, int minute, int second, std::string_view text);
inline constexpr std::string_view MsgServidorSemResposta =
    "O servidor de aplicação não respondeu ao teste da conexão; verifique se ele está no ar";
inline constexpr std::string_view MsgSemServidorDefinido =
    "Nenhum servidor de aplicação definido: faça login de novo";
std::string MsgVersaoIncompativel(std::string_view server, std::string_view client);
std::string MsgArgumentosErrados(std::string_view method);
std::string MsgResultadoInesperado(std::string_view method, std::string_view expected, std::string_view got);
inline constexpr std::string_view MsgInteiroDe32Bits = "um inteiro de 32 bits";  // what GetEmpresaDefault gives
std::string MsgStatusProcessamentoForaDaFaixa(std::string_view status);
inline constexpr std::string_view MsgProcessamentoNaoJson =
    "A resposta do servidor de aplicação ao processamento não é um objeto JSON; confira se o servidor é da versão "
    "deste App";

// The configuration file of the unattended run.
std::string MsgArquivoDeConfiguracao(std::string_view file, std::string_view fault);
std::string MsgChaveDeConfiguracao(std::string_view key, std::string_view fault);
inline constexpr std::string_view MsgValorNaoEncontrado = "valor não encontrado; inclua essa chave no arquivo";
std::string MsgNaoInteiro(std::string_view value);         // "… não é um número inteiro"
std::string MsgNaoTexto(std::string_view value);           // "… não é um texto"
std::string MsgForaDaFaixa(std::string_view value);        // "… está fora da faixa"
inline constexpr std::string_view MsgConteudoNaoObjeto = "o conteúdo não é um objeto JSON";
inline constexpr std::string_view MsgNaoArquivoComum = "não é um arquivo comum";
inline constexpr std::string_view MsgArquivoNaoAbre = "o arquivo não pode ser aberto para leitura";
inline constexpr std::string_view MsgArquivoNaoLido = "o arquivo não pode ser lido";
inline constexpr std::string_view MsgArquivoNaoExiste = "o arquivo não existe; confira o caminho";
inline constexpr std::string_view MsgArquivoNaoJson = "o arquivo não é JSON válido; corrija-o";

// The client settings file (ekorvane.json) and its keys.
std::string MsgArquivoDeAjustes(std::string_view file, std::string_view fault);
std::string MsgJsonInvalido(std::string_view why);
std::string MsgChaveNaoTexto(std::string_view key);
std::string MsgChaveNaoNumero(std::string_view key, std::string_view what);
inline constexpr std::string_view MsgSegundosPositivos = "um número inteiro de segundos maior que zero";
inline constexpr std::string_view MsgInteiroNaoNegativo = "um número inteiro de 0 ou mais";
inline constexpr std::string_view MsgMilissegundos = "um número inteiro de milissegundos";
std::string MsgPostsSimultaneos(int most);  // "um número inteiro de 1 a " + most
std::string MsgCredencialIlegivel(std::string_view file);
inline constexpr std::string_view MsgUrlDoServicoAusente =
    "O endereço do serviço de rastreabilidade não está definido: informe \"api_url\" (https://host[:porta]/api/v4) "
    "no arquivo de ajustes do cliente (ekorvane.json) ou em EKORVANE_API_URL";
std::string MsgUrlDoServicoNaoHttps(std::string_view url);
inline constexpr std::string_view MsgContaDoServicoAusente =
    "A conta do serviço de rastreabilidade não está definida: informe \"api_user\" e \"api_password\" no arquivo "
    "de ajustes do cliente (ekorvane.json) ou em EKORVANE_API_USER e EKORVANE_API_PASSWORD";
// setting: the key that names the authority's file ("api_ca", "app_server_ca").
std::string MsgAutoridadeAusente(std::string_view file, std::string_view setting);
std::string MsgResumoNaoGravado(std::string_view file);
std::string MsgResumoNaoSubstituido(std::string_view file, std::string_view reason);

// ---------------------------------------------------------------------------------------
// No answer, and answers that are not the server's

// Which peer a failure is about: the advice differs (the setting that names the authority
// to trust, where its address is set).
enum class TPeer { ApplicationServer, TraceabilityService };

// "Sem resposta de URL: what went wrong; what to do (httplib's name of the failure)".
std::string MsgSemRespostaDe(TPeer peer, std::string_view url, httplib::Error error);

// The application server answered a call with a redirection: the client asked under the
// wrong path, so the developer mode is the other way round. underScriptPath: the client
// asked under "KorvaneServer.dll" (the developer mode off).
std::string MsgRedirecionado(int status, bool underScriptPath);

// ---------------------------------------------------------------------------------------
// The window

inline constexpr std::string_view MsgInformarUsuario = "Por favor, informar o usuário.";
inline constexpr std::string_view MsgInformarSenha = "Por favor, informar a senha do usuário.";
inline constexpr std::string_view MsgServidorIncompativel = "Servidor de aplicação incompatível com este App";
inline constexpr std::string_view MsgAguardeParaFechar = "Existem pacotes sendo enviados, aguarde para fechar!";
inline constexpr std::string_view MsgNaoHaRegistros = "Não há registros a serem exibidos";
inline constexpr std::string_view MsgDesejaFazerLogoff = "Deseja fazer logoff?";
std::string MsgDesejaProcessar(std::string_view date);     // "Deseja processar o pacote de dados do dia …?"
std::string MsgDesejaReprocessar(std::string_view date);
std::string MsgDesejaEnviar(std::string_view date);        // "Deseja enviar o pacote de dados do dia … ?"
std::string MsgPortaInvalida(std::string_view text);
// Under "Salvar senha para próximo login" when the desktop has no credential store.
inline constexpr std::string_view MsgSemCofreDeSenhas =
    "A senha não pode ser salva: este computador não tem um cofre de senhas disponível (Secret Service ou "
    "KWallet). Digite a senha a cada login.";
// Over the send page's lines during a dry run ("NÃO enviar, apenas gravar").
inline constexpr std::string_view MsgSimulacao =
    "Simulação (NÃO enviar, apenas gravar): nada é enviado ao serviço de rastreabilidade; os dados vão apenas "
    "para os arquivos JSON.";
std::string MsgLoginNaoSalvo(std::string_view reason);
std::string MsgSessaoNaoEncerradaAoFechar(std::string_view reason);
std::string MsgAjustesDoServicoIlegiveis(std::string_view reason);

// The desktop's credential store and the saved login file.
inline constexpr std::string_view MsgCofreNaoLido = "O cofre de senhas da área de trabalho não pôde ser lido";
inline constexpr std::string_view MsgCofreNaoGravado = "O cofre de senhas da área de trabalho não pôde gravar a senha";
inline constexpr std::string_view MsgCofreNaoApagou = "O cofre de senhas da área de trabalho não pôde apagar a senha";
inline constexpr std::string_view MsgCofreSemAplicacao = "o programa não tem objeto de aplicação";
inline constexpr std::string_view MsgCofreNaoRespondeu = "o cofre não respondeu";
inline constexpr std::string_view MsgLoginSalvoCurto = "O login salvo é curto demais para conter o número do formato";
inline constexpr std::string_view MsgPastaDeDadosDesconhecida =
    "A pasta local de dados de aplicativos não é conhecida neste computador";
std::string MsgPastaNaoCriada(std::string_view folder, std::string_view reason);
std::string MsgArquivoIlegivel(std::string_view file, std::string_view reason);
std::string MsgArquivoNaoSubstituido(std::string_view file, std::string_view reason);
std::string MsgArquivoNaoRemovido(std::string_view file, std::string_view reason);
inline constexpr std::string_view MsgNaoArquivoSimples = "não é um arquivo simples";
inline constexpr std::string_view MsgNaoAbriu = "ele não pôde ser aberto";
inline constexpr std::string_view MsgLeituraFalhou = "a leitura falhou";

// The window's command line.
std::string MsgOpcaoSemValor(std::string_view option);
std::string MsgOpcaoDesconhecida(std::string_view option);
inline constexpr std::string_view MsgOpcoesJuntas = "--server, --user e --password-file vão juntas";
inline constexpr std::string_view MsgServerHostPorta = "--server pede HOST:PORTA";
inline constexpr std::string_view MsgSemTela =
    "a janela precisa de uma tela (DISPLAY ou WAYLAND_DISPLAY não está definida); para o envio automático, "
    "dê o arquivo de configuração: ekorvane CONFIG.json";
std::string MsgArquivoNaoPodeSerLido(std::string_view file);
// What the program writes on its error output when no window can show it.
std::string MsgDoPrograma(std::string_view message);  // "ekorvane: " + message
inline constexpr std::string_view MsgErroSemTipoNoEvento = "an unknown error escaped an event handler";
inline constexpr std::string_view MsgTarefaNaoTerminou = "a worker did not end; leaving without it";

// An answer that no application server gives: a success that is not the protocol's (for
// the call `method`), or a 404 page that is not the protocol's error.
std::string MsgNaoEhServidorDeAplicacao(std::string_view method, std::string_view answer);
std::string MsgCaminhoSemServidor(int status, std::string_view reason);

// ---------------------------------------------------------------------------------------
// The window's captions: titles, labels, buttons and menu rows

inline constexpr std::string_view CapJanela = "Meridel Korvane";  // the window's and the dialogs' title
inline constexpr std::string_view CapKorvane = "Korvane";
inline constexpr std::string_view CapSim = "Sim";
inline constexpr std::string_view CapNao = "Não";
inline constexpr std::string_view CapPesquisar = "Pesquisar";

// The login pages.
inline constexpr std::string_view CapPersonalizarConexao = "Personalizar conexão";
inline constexpr std::string_view CapServidor = "Servidor";
inline constexpr std::string_view CapPorta = "Porta";
inline constexpr std::string_view CapConexaoSegura = "Conexão Segura (SSL)";
inline constexpr std::string_view CapModoDesenvolvedor = "Modo Desenvolvedor";
inline constexpr std::string_view CapAvancar = "Avançar";
inline constexpr std::string_view CapUsuario = "Usuário";
inline constexpr std::string_view CapSenha = "Senha";
inline constexpr std::string_view CapSalvarSenha = "Salvar senha para próximo login";
inline constexpr std::string_view CapEntrar = "Entrar";
inline constexpr std::string_view CapCancelar = "Cancelar";
inline constexpr std::string_view CapAlterarServidor = "Alterar servidor de acesso";

// The main page: its menu, its tiles and the drawer.
inline constexpr std::string_view CapBancoDeDados = "Banco de Dados";
inline constexpr std::string_view CapPacotesPendentes = "Pacotes Pendentes";
inline constexpr std::string_view CapPacotesEnviados = "Pacotes Enviados";
inline constexpr std::string_view CapEnviosPendentes = "Envios Pendentes";
inline constexpr std::string_view CapEnviosComErro = "Envios com Erro";
inline constexpr std::string_view CapUltimoEnvio = "Último Envio";
inline constexpr std::string_view CapProcessarData = "Processar Data";
inline constexpr std::string_view CapEncerrarSessao = "Encerrar Sessão";

// The package screens: a package's details, its pages and its actions; the stages' names
// (from Escala Abate to Movimentações) are also those the send's lines give them.
inline constexpr std::string_view CapColeta = "Coleta";
inline constexpr std::string_view CapDataDeEnvio = "Data de Envio";
inline constexpr std::string_view CapUltimoReprocessamento = "Último reprocessamento";
inline constexpr std::string_view CapEscalaAbate = "Escala Abate";
inline constexpr std::string_view CapAnimaisAbate = "Animais Abate";
inline constexpr std::string_view CapDesossas = "Desossas";
inline constexpr std::string_view CapProcessados = "Processados";
inline constexpr std::string_view CapCaixas = "Caixas";
inline constexpr std::string_view CapMovimentacoes = "Movimentações";
inline constexpr std::string_view CapGravarJson = "Gravar JSON em arquivo";
inline constexpr std::string_view CapNaoEnviar = "NÃO enviar, apenas gravar";
inline constexpr std::string_view CapReprocessarColeta = "Reprocessar Coleta";
inline constexpr std::string_view CapVerInconsistencias = "Ver inconsistências da coleta";
inline constexpr std::string_view CapEnviarPacote = "Enviar Pacote";
inline constexpr std::string_view CapLogDeErrosNoEnvio = "Log de erros no envio";
inline constexpr std::string_view CapInconsistencias = "Inconsistências";
inline constexpr std::string_view CapLogDeErrosTitulo = "Log de Erros no Envio";
inline constexpr std::string_view CapEnvioDePacote = "Envio de Pacote";
inline constexpr std::string_view CapConcluido = "Concluído";
inline constexpr std::string_view CapInformeAData = "Informe a data que deseja processar:";
// Headers that the day follows: "Pacote 14/03/2024", "Inconsistências - 14/03/2024".
inline constexpr std::string_view CapPacoteDoDia = "Pacote ";
inline constexpr std::string_view CapEnvioDoDia = "Envio ";
inline constexpr std::string_view CapInconsistenciasDoDia = "Inconsistências - ";
inline constexpr std::string_view CapLogDeErrosDoDia = "Log de erros no envio - ";
inline constexpr std::string_view CapCompleto = "% Completo.";  // after the send's percentage

// ---------------------------------------------------------------------------------------
// The program's command line

inline constexpr std::string_view MsgUso =
    "Uso: ekorvane                      a janela\n"
    "     ekorvane --server HOST:PORTA --user NOME --password-file ARQUIVO\n"
    "                                   a janela, já com login feito\n"
    "     ekorvane CONFIG.json          o envio automático: código de saída 0 enviado ou nada a\n"
    "                                   enviar, 1 falhou, 2 linha de comando ou configuração inválida\n"
    "     ekorvane --version | --help\n"
    "Veja ekorvane(1) e /usr/share/doc/ekorvane/operations.md.\n";

}  // namespace korvane
