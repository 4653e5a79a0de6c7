// The "escalas" payload: one object per slaughter schedule of the package, with its pens,
// its analyses, the producer who sold the lot and the property it came from.

#include "server/traceability/payload/StagePayloads.h"

namespace korvane {

namespace {

using namespace layout;
using enum TValueKind;

// tEscalaAbate. Rows come in key order: any order is the statement's to choose, and the
// key gives every engine the same one and lets child rows be paired in one pass.
constexpr TStageQuery KEscalaAbate{
    .Name = "tEscalaAbate",
    .Sql = "SELECT E.ID_TB_APURACAO_ESCALA, E.ID_TB_APURACAO, E.DT_ABATE, E.ID_LOTE_ABATE_MERIDEL, "
           "E.CNPJ_INDUSTRIA_ABATE, E.TIPO_UNIDADE_ABATE, E.NR_UNIDADE_ABATE, E.NR_LOTE_ABATE, E.NR_OP_ABATE, "
           "E.NR_SEQ_ABATE, E.SEXO, E.NR_ORDEM_COMPRA, E.QTDE_ANIMAIS, E.DT_COMPRA, E.PROD_NOME_RAZAOSOCIAL, "
           "E.PROD_CPF_CNPJ, E.PROD_NR_IE, E.PROD_EMAIL, E.PROD_TIPO, E.PROD_ENDERECO, E.PROD_CIDADE, "
           "E.PROD_ESTADO, E.PROD_CEP, E.PROP_NOME, E.PROP_ENDERECO, E.PROP_CIDADE, E.PROP_ESTADO, E.PROP_CEP, "
           "E.PROP_GEO_LATITUDE, E.PROP_GEO_LONGITUDE, E.PROP_NR_CAR, E.PROP_NR_CAR, E.STATUS_ENVIO_KORVANE, "
           "E.RETORNO_ENVIO_KORVANE, E.SIGLA_HABILITACAO, E.DESCRICAO_HABILITACAO "
           "FROM TALVOR_PEC.TB_APURACAO A, TALVOR_PEC.TB_APURACAO_ESCALA E "
           "WHERE A.ID_TB_APURACAO = E.ID_TB_APURACAO "
           "AND NVL(A.INTEGRACAO_ESCALA, 0) = 0 "
           "AND A.ID_TB_APURACAO = :idtbapuracao "
           "ORDER BY E.ID_TB_APURACAO_ESCALA",
    .LinkColumn = "ID_TB_APURACAO_ESCALA"};

// The child queries read the whole package at once. Per schedule they were
//   tEscalaCurrais:  SELECT C.ID_TB_AP_ESCALA_CURRAIS, C.ID_TB_APURACAO_ESCALA, C.CURRAL
//                    FROM TALVOR_PEC.TB_AP_ESCALA_CURRAIS C
//                    WHERE C.ID_TB_APURACAO_ESCALA = :idtbapuracaoescala
//   tEscalaAnalises: SELECT EA.ID_TB_AP_ESCALA_ANALISES, EA.ID_TB_AP_ESCALA, EA.ANALISE_STATUS,
//                    EA.ANALISE_CNPJ_EMPRESA, EA.ANALISE_ID, EA.ANALISE_HASH_BLOCKCHAIN
//                    FROM TALVOR_PEC.TB_APURACAO A, TALVOR_PEC.TB_APURACAO_ESCALA E,
//                    TALVOR_PEC.TB_AP_ESCALA_ANALISES EA
//                    WHERE A.ID_TB_APURACAO = E.ID_TB_APURACAO
//                    AND E.ID_TB_APURACAO_ESCALA = EA.ID_TB_AP_ESCALA
//                    AND EA.ID_TB_AP_ESCALA = :idtbapuracaoescala
// with the schedule's key bound; the rows of one schedule come in their own key order.
constexpr TStageQuery KEscalaChildren[] = {
    {.Name = "tEscalaCurrais",
     .Sql = "SELECT C.ID_TB_AP_ESCALA_CURRAIS, C.ID_TB_APURACAO_ESCALA, C.CURRAL "
            "FROM TALVOR_PEC.TB_APURACAO_ESCALA E, TALVOR_PEC.TB_AP_ESCALA_CURRAIS C "
            "WHERE E.ID_TB_APURACAO_ESCALA = C.ID_TB_APURACAO_ESCALA "
            "AND E.ID_TB_APURACAO = :idtbapuracao "
            "ORDER BY C.ID_TB_APURACAO_ESCALA, C.ID_TB_AP_ESCALA_CURRAIS",
     .LinkColumn = "ID_TB_APURACAO_ESCALA"},
    {.Name = "tEscalaAnalises",
     .Sql = "SELECT EA.ID_TB_AP_ESCALA_ANALISES, EA.ID_TB_AP_ESCALA, EA.ANALISE_STATUS, EA.ANALISE_CNPJ_EMPRESA, "
            "EA.ANALISE_ID, EA.ANALISE_HASH_BLOCKCHAIN "
            "FROM TALVOR_PEC.TB_APURACAO A, TALVOR_PEC.TB_APURACAO_ESCALA E, TALVOR_PEC.TB_AP_ESCALA_ANALISES EA "
            "WHERE A.ID_TB_APURACAO = E.ID_TB_APURACAO "
            "AND E.ID_TB_APURACAO_ESCALA = EA.ID_TB_AP_ESCALA "
            "AND E.ID_TB_APURACAO = :idtbapuracao "
            "ORDER BY EA.ID_TB_AP_ESCALA, EA.ID_TB_AP_ESCALA_ANALISES",
     .LinkColumn = "ID_TB_AP_ESCALA"},
};
constexpr int KCurrais = 0;
constexpr int KAnalises = 1;

constexpr TLayoutEntry KCurral[] = {Element("CURRAL", Text)};

constexpr TLayoutEntry KAnalise[] = {
    Value("analise_status", "ANALISE_STATUS", Text),
    Value("analise_cnpj_empresa_ambiental", "ANALISE_CNPJ_EMPRESA", Text),
    Value("analise_id", "ANALISE_ID", Text),
    Value("analise_hash_blockchain", "ANALISE_HASH_BLOCKCHAIN", Text),
};

constexpr TLayoutEntry KLatitudeLongitude[] = {
    Element("PROP_GEO_LATITUDE", Decimal),
    Element("PROP_GEO_LONGITUDE", Decimal),
};

constexpr TLayoutEntry KEscala[] = {
    IdBlock("ID_TB_APURACAO_ESCALA"),
    Value("dt_abate", "DT_ABATE", Date),
    Value("cnpj_industria_abate", "CNPJ_INDUSTRIA_ABATE", Text),
    Value("tipo_unidade_abate", "TIPO_UNIDADE_ABATE", Text),
    Value("nr_unidade_abate", "NR_UNIDADE_ABATE", Text),
    Value("nr_lote_abate", "NR_LOTE_ABATE", Text),
    Value("nr_op_abate", "NR_OP_ABATE", Text),
    Value("nr_seq_abate", "NR_SEQ_ABATE", Integer),
    ChildValues("currais", KCurrais, KCurral),
    Value("sexo", "SEXO", Text),
    Value("nr_ordem_compra", "NR_ORDEM_COMPRA", Text),
    Value("qtde_animais", "QTDE_ANIMAIS", Integer),
    Value("dt_compra", "DT_COMPRA", UtcTimestamp),
    ChildObjects("analises", KAnalises, KAnalise),
    Value("prod_nome_razaosocial", "PROD_NOME_RAZAOSOCIAL", Text),
    Value("prod_cpf_cnpj", "PROD_CPF_CNPJ", Text),
    Value("prod_nr_ie", "PROD_NR_IE", Text),
    Value("prod_email", "PROD_EMAIL", Text),
    Value("prod_tipo", "PROD_TIPO", Integer),
    Value("prod_endereco", "PROD_ENDERECO", Text),
    Value("prod_cidade", "PROD_CIDADE", Text),
    Value("prod_estado", "PROD_ESTADO", Text),
    Value("prod_cep", "PROD_CEP", Text),
    Value("prop_nome", "PROP_NOME", Text),
    Value("prop_endereco", "PROP_ENDERECO", Text),
    Value("prop_cidade", "PROP_CIDADE", Text),
    Value("prop_estado", "PROP_ESTADO", Text),
    Value("prop_cep", "PROP_CEP", Text),
    RowValues("prop_geo_lat_long", KLatitudeLongitude),
    Value("prop_nr_car", "PROP_NR_CAR", CleanText),
};

}  // namespace

const TStageDefinition EscalaAbateStage{
    .Method = "EscalaAbate", .Master = KEscalaAbate, .Children = KEscalaChildren, .Layout = KEscala};

}  // namespace korvane
