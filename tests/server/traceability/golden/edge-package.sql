-- Packages for the stage payload cases, on every engine (run after the ERP's schema).
-- The names TAB, LF and CR in angle brackets stand for those characters (see StageDatabase.h).
--   1  the edge package: every value kind, NULL in every kind, rows out of key order,
--      integration identifiers NULL, empty, blank-only and set
--   2  a package whose six stage flags are set
--   3  a package with faults: a non-numeric TIPO_OP_PROCESSADO, a moment in a DST gap

INSERT INTO talvor_pec.tb_apuracao (id_tb_apuracao, codigo_empresa, data_apuracao, enviado,
  integracao_escala, integracao_animais, integracao_desossas, integracao_processados, integracao_caixas, integracao_movimentacao)
VALUES (1, 10, '2024-03-05 00:00:00.000', 0, NULL, 0, NULL, 0, NULL, 0);
INSERT INTO talvor_pec.tb_apuracao (id_tb_apuracao, codigo_empresa, data_apuracao, enviado,
  integracao_escala, integracao_animais, integracao_desossas, integracao_processados, integracao_caixas, integracao_movimentacao)
VALUES (2, 10, '2024-03-06 00:00:00.000', 1, 1, 1, 1, 1, 1, 1);
INSERT INTO talvor_pec.tb_apuracao (id_tb_apuracao, codigo_empresa, data_apuracao, enviado,
  integracao_escala, integracao_animais, integracao_desossas, integracao_processados, integracao_caixas, integracao_movimentacao)
VALUES (3, 10, '2024-03-07 00:00:00.000', 0, 0, 0, 0, 0, 0, 0);

INSERT INTO talvor_pec.tb_ap_prod (id_tb_ap_prod, id_tb_apuracao, data_producao) VALUES (1, 1, '2024-03-05 00:00:00.000');
INSERT INTO talvor_pec.tb_ap_prod (id_tb_ap_prod, id_tb_apuracao, data_producao) VALUES (2, 2, '2024-03-06 00:00:00.000');
INSERT INTO talvor_pec.tb_ap_prod (id_tb_ap_prod, id_tb_apuracao, data_producao) VALUES (3, 3, '2024-03-07 00:00:00.000');

-- Schedules. 12 comes before 10 in the table; 11 holds NULL in every column.
INSERT INTO talvor_pec.tb_apuracao_escala (id_tb_apuracao_escala, id_tb_apuracao, dt_abate, cnpj_industria_abate,
  nr_lote_abate, nr_seq_abate, qtde_animais, prop_geo_latitude, prop_geo_longitude, prop_nr_car)
VALUES (12, 1, '2018-11-04 00:30:00.000', '123456780001', 'L-12', 2, 1, 12, 1500, 'CAR-12');
INSERT INTO talvor_pec.tb_apuracao_escala (id_tb_apuracao_escala, id_tb_apuracao, dt_abate, id_lote_abate_meridel,
  cnpj_industria_abate, tipo_unidade_abate, nr_unidade_abate, nr_lote_abate, nr_op_abate, nr_seq_abate, sexo,
  nr_ordem_compra, qtde_animais, dt_compra, prod_nome_razaosocial, prod_cpf_cnpj, prod_nr_ie, prod_email, prod_tipo,
  prod_endereco, prod_cidade, prod_estado, prod_cep, prop_nome, prop_endereco, prop_cidade, prop_estado, prop_cep,
  prop_geo_latitude, prop_geo_longitude, prop_nr_car, status_envio_korvane, retorno_envio_korvane,
  sigla_habilitacao, descricao_habilitacao)
VALUES (10, 1, '2024-03-05 23:30:00.000', 77, '00.123.456/0001-99', 'SIF', '1234', 'L-10', 'OP-10', 7, 'M',
  '5001', 12, '2024-03-05 23:30:00.000', '  Fazenda Boa Vista Ltda ', '12345678000195', 'IE-1', 'a@b.com', 2,
  'Rua A, 1', 'Cuiabá', 'MT', '78000-000', 'Sítio "Alto"', 'Estrada 5', 'Sinop', 'MT', '78550-000',
  -47.9292, 0.000015, '  MT<TAB>-5100<CR><LF>-ABC 12 <LF>', 'OK', 'ret', 'UE', 'União Europeia');
INSERT INTO talvor_pec.tb_apuracao_escala (id_tb_apuracao_escala, id_tb_apuracao) VALUES (11, 1);
INSERT INTO talvor_pec.tb_apuracao_escala (id_tb_apuracao_escala, id_tb_apuracao, nr_lote_abate) VALUES (20, 2, 'L-20');
INSERT INTO talvor_pec.tb_apuracao_escala (id_tb_apuracao_escala, id_tb_apuracao, nr_lote_abate) VALUES (30, 3, 'L-30');

INSERT INTO talvor_pec.tb_ap_escala_currais (id_tb_ap_escala_currais, id_tb_apuracao_escala, curral) VALUES (102, 10, 'C-02');
INSERT INTO talvor_pec.tb_ap_escala_currais (id_tb_ap_escala_currais, id_tb_apuracao_escala, curral) VALUES (100, 10, 'C-01');
INSERT INTO talvor_pec.tb_ap_escala_currais (id_tb_ap_escala_currais, id_tb_apuracao_escala, curral) VALUES (101, 12, NULL);
INSERT INTO talvor_pec.tb_ap_escala_currais (id_tb_ap_escala_currais, id_tb_apuracao_escala, curral) VALUES (103, 20, 'C-20');

INSERT INTO talvor_pec.tb_ap_escala_analises (id_tb_ap_escala_analises, id_tb_ap_escala, analise_status,
  analise_cnpj_empresa, analise_id, analise_hash_blockchain)
VALUES (201, 10, 'APROVADO', '11222333000181', 'AN-2', '0xabc');
INSERT INTO talvor_pec.tb_ap_escala_analises (id_tb_ap_escala_analises, id_tb_ap_escala) VALUES (200, 10);

-- Animals.
INSERT INTO talvor_pec.tb_ap_escala_animais (id_tb_ap_escala_animais, id_tb_ap_escala, id_lote_abate,
  cnpj_industria_abate, razao_social_industria_abate, tipo_unidade_abate, nr_unidade_abate, nr_op_abate,
  prod_cpf_cnpj, dt_abate, flag_contusao, id_destino_abate, id_motivo_dif, nr_sisbov, nr_banda, sexo, nr_chip,
  cod_barra, peso_carcaca, hr_ultima_pesagem, id_acabamento, id_conformacao, codigo_habilitacao,
  descricao_habilitacao, id_categoria, id_maturidade, id_raca, status_envio_korvane, retorno_envio_korvane)
VALUES (300, 10, 5, '12.345.678/0001-95', 'Frigorífico Norte', 'SIF', '1234', 'OP-10', '98765432100',
  '2024-03-05 00:00:00.000', 1, 3, 4, '105000000000001', 2, 'F', 'CHIP-1', '789000', 0.125,
  '2024-03-05 23:30:00.000', 1, 2, 'CH-1', 'Hilton', 5, 6, 7, 'OK', 'ret');
INSERT INTO talvor_pec.tb_ap_escala_animais (id_tb_ap_escala_animais, id_tb_ap_escala, cnpj_industria_abate,
  flag_contusao, peso_carcaca, id_motivo_dif)
VALUES (301, 10, '123456780001', 2, 12.5, NULL);
INSERT INTO talvor_pec.tb_ap_escala_animais (id_tb_ap_escala_animais, id_tb_ap_escala) VALUES (302, 11);
INSERT INTO talvor_pec.tb_ap_escala_animais (id_tb_ap_escala_animais, id_tb_ap_escala, cnpj_industria_abate,
  flag_contusao, peso_carcaca)
VALUES (299, 12, '12345678000195', 0, 231.4);
INSERT INTO talvor_pec.tb_ap_escala_animais (id_tb_ap_escala_animais, id_tb_ap_escala) VALUES (320, 20);
INSERT INTO talvor_pec.tb_ap_escala_animais (id_tb_ap_escala_animais, id_tb_ap_escala, hr_ultima_pesagem)
VALUES (330, 30, '2018-11-04 00:30:00.000');

-- Deboning runs; 401 has neither quarters nor enablements.
INSERT INTO talvor_pec.tb_ap_prod_desossa (id_tb_ap_prod_desossa, id_tb_ap_prod, cnpj_industria_desossa,
  razao_social_industria_desossa, tipo_unidade_desossa, nr_unidade_desossa, dt_desossa, nr_op_desossa,
  tipo_unidade_abate, nr_unidade_abate, nr_op_abate, dt_abate)
VALUES (400, 1, '12345678000195', 'Desossa Sul', 'SIF', '4321', '2024-03-05 08:15:00.000', 'OPD-1', 'SIE', '99',
  'OP-10', '2024-03-04 00:00:00.000');
INSERT INTO talvor_pec.tb_ap_prod_desossa (id_tb_ap_prod_desossa, id_tb_ap_prod) VALUES (401, 1);
INSERT INTO talvor_pec.tb_ap_prod_desossa (id_tb_ap_prod_desossa, id_tb_ap_prod) VALUES (410, 2);

INSERT INTO talvor_pec.tb_ap_prod_desossa_entrada (id_tb_ap_prod_desossa_entrada, id_tb_ap_prod_desossa) VALUES (501, 400);
INSERT INTO talvor_pec.tb_ap_prod_desossa_entrada (id_tb_ap_prod_desossa_entrada, id_tb_ap_prod_desossa,
  cnpj_industria_abate, razao_social_industria_abate, dt_abate, nr_lote_abate, nr_sequencial, nr_banda,
  tipo_unidade_abate, nr_unidade_abate, codigo_barra_abate, codigo_barra_corte, peso_corte, tipo_corte, nr_sisbov)
VALUES (500, 400, '123', 'Frigorífico Norte', '2024-03-03 22:00:00.000', 'L-10', 300, 1, 'SIF', '1234', 'BA-1',
  'BC-1', 45.5, 3, '105000000000001');

INSERT INTO talvor_pec.tb_ap_prod_desossa_habilit (id_tb_ap_prod_desossa_habilit, id_tb_ap_prod_desossa,
  codigo_habilitacao, descricao_habilitacao)
VALUES (600, 400, 'UE', 'União Europeia');

-- Processing orders: 701 has an empty identifier (Oracle's NULL), 702 a blank-only one
-- and 703 a real one; 710 belongs to the package with faults.
INSERT INTO talvor_pec.tb_ap_prod_proces (id_tb_ap_prod_proces, id_tb_ap_prod, cnpj_industria_produtora,
  descricao_industria_produtora, tipo_unidade_processadora, nr_unidade_processadora, nr_op_processado,
  nr_pedido_processado, tipo_op_processado, tipo_op_processado_desc, dt_producao, dt_hora_transmissao,
  id_integracao_processo)
VALUES (700, 1, '12345678000195', 'Industria', 'SIF', '4321', 9001, 8001, '3', 'Porcionamento',
  '2024-03-05 10:00:00.000', '2024-03-05 14:07:09.123', NULL);
INSERT INTO talvor_pec.tb_ap_prod_proces (id_tb_ap_prod_proces, id_tb_ap_prod, id_integracao_processo) VALUES (701, 1, '');
INSERT INTO talvor_pec.tb_ap_prod_proces (id_tb_ap_prod_proces, id_tb_ap_prod, id_integracao_processo) VALUES (702, 1, '   ');
INSERT INTO talvor_pec.tb_ap_prod_proces (id_tb_ap_prod_proces, id_tb_ap_prod, id_integracao_processo) VALUES (703, 1, 'PRC-703');
INSERT INTO talvor_pec.tb_ap_prod_proces (id_tb_ap_prod_proces, id_tb_ap_prod) VALUES (720, 2);
INSERT INTO talvor_pec.tb_ap_prod_proces (id_tb_ap_prod_proces, id_tb_ap_prod, tipo_op_processado) VALUES (710, 3, 'ABC');

INSERT INTO talvor_pec.tb_ap_prod_proces_entrada (id_tb_ap_prod_proces_entrada, id_tb_ap_prod_proces,
  nr_op_processados_origem, codigo_barras, gtin, sku, sku_descricao, tipo_unidade_abate, nr_unidade_abate, dt_abate,
  nr_pedido_processados_origem, tipo_unidade_desossa, nr_unidade_desossa, tipo_unidade_processado,
  nr_unidade_processado, dt_processado, dt_embalage, dt_validade, dt_hora_pesagem, peso_liquido, peso_bruto,
  qtde_pecas, tara_total, tara_primaria, tara_secundaria, codigo_rastreabilidade_ind, codigo_palete_jumbo, sequencia,
  equipamento, linha, ciclo, lote_recebimento_ingredientes)
VALUES (800, 700, 8800, 'CB-800', '07891234567895', 'SKU-1', 'Picanha', 'SIF', '1234', '2024-03-03 00:00:00.000',
  8801, 'SIF', '4321', 'SIF', '4321', '2024-03-05 00:00:00.000', '2024-03-05 00:00:00.000',
  '2024-06-05 00:00:00.000', '2024-03-05 09:45:30.500', 1.2, 1.25, 4, 0.125, 0.1, 0.025, 'RAST-1', 'PJ-1', '001',
  'EQ-1', 'L1', 'C1', 'LOTE-ING');
INSERT INTO talvor_pec.tb_ap_prod_proces_entrada (id_tb_ap_prod_proces_entrada, id_tb_ap_prod_proces) VALUES (799, 700);
INSERT INTO talvor_pec.tb_ap_prod_proces_entrada (id_tb_ap_prod_proces_entrada, id_tb_ap_prod_proces) VALUES (802, 703);

INSERT INTO talvor_pec.tb_ap_prod_proces_saida (id_tb_ap_prod_proces_saida, id_tb_ap_prod_proces, nr_op_processado,
  codigo_barras, sku, sku_descricao, tipo_unidade_processado, nr_unidade_processado, dt_processado, peso_liquido,
  peso_bruto, gtin, nr_pedido_processado, dt_hora_pesagem, dt_embalagem, dt_validade, qtde_pecas, tara_total,
  tara_primaria, tara_secundaria, codigo_rastreabilidade_ind, codigo_palete_jumbo, sequencia, equipamento, ciclo,
  linha)
VALUES (900, 700, 9001, 'CB-900', 'SKU-2', 'Bife', 'SIF', '4321', '2024-03-05 00:00:00.000', 10, 10.5,
  '07891234567896', 8001, '2024-03-05 11:00:00.000', '2024-03-05 00:00:00.000', '2024-07-05 00:00:00.000', 20, 0.5,
  0.3, 0.2, 'RAST-2', 'PJ-2', '002', 'EQ-2', 'C2', 'L2');

-- Boxing records: 1001 has a blank-only identifier, 1002 no boxes.
INSERT INTO talvor_pec.tb_ap_prod_caixas (id_tb_ap_prod_caixas, id_tb_ap_prod, cnpj_industria, razao_social_industria,
  tipo_unidade_processadora, nr_unidade_processadora, nr_ordem_producao, tipo_ordem_producao, tipo_op_processado_desc,
  dt_producao, tipo, nr_pedido_processado, dt_hora_inicio_processo, id_integracao_caixas)
VALUES (1000, 1, '12345678000195', 'Industria', 'SIF', '4321', 777, 1, 'Embalagem', '2024-03-05 00:00:00.000', 'CX',
  8001, '2024-03-05 06:00:00.000', NULL);
INSERT INTO talvor_pec.tb_ap_prod_caixas (id_tb_ap_prod_caixas, id_tb_ap_prod, id_integracao_caixas) VALUES (1001, 1, ' ');
INSERT INTO talvor_pec.tb_ap_prod_caixas (id_tb_ap_prod_caixas, id_tb_ap_prod) VALUES (1002, 1);
INSERT INTO talvor_pec.tb_ap_prod_caixas (id_tb_ap_prod_caixas, id_tb_ap_prod) VALUES (1010, 2);

INSERT INTO talvor_pec.tb_ap_prod_caixas_item (id_tb_ap_prod_caixas_item, id_tb_ap_prod_caixas) VALUES (1101, 1000);
INSERT INTO talvor_pec.tb_ap_prod_caixas_item (id_tb_ap_prod_caixas_item, id_tb_ap_prod_caixas, nr_op, codigo_barras,
  codigo_palete, peso_liquido, peso_bruto, sku_codigo_estoque, sku_descricao_estoque, sku_codigo_venda,
  sku_descricao_venda, sku_qtde_pecas, sku_tipo_produto, dt_embalagem, dt_validade, dt_hora_pesagem,
  tipo_armazenamento, tipo_embalagem, tara_total, tara_primaria, tara_secundaria, codigo_embalagem_jumbo, sku_gtin,
  nr_lote_producao)
VALUES (1100, 1000, 'OP-A', 'CB-1100', 'PAL-1', 18.5, 19, 'EST-1', 'Estoque 1', 'VEN-1', 'Venda 1', 6, 'RESFRIADO',
  '2024-03-05 00:00:00.000', '2024-05-05 00:00:00.000', '2024-03-05 07:30:00.000', 1, 2, 0.5, 0.3, 0.2, 'JB-1',
  '07891234567897', 'LP-1');
INSERT INTO talvor_pec.tb_ap_prod_caixas_item (id_tb_ap_prod_caixas_item, id_tb_ap_prod_caixas) VALUES (1102, 1001);

-- Shipped orders: 1202 carries an identifier, 1203 a blank-only one; 1201 has no boxes.
INSERT INTO talvor_pec.tb_ap_movi_pedido (id_tb_ap_movi_pedido, id_tb_apuracao, cnpj_local_estoque,
  razao_social_local_estoque, nr_pedido, nr_ordem_compra, un_medida, qtde_total_pedido, cnpj_destino_estoque,
  razao_social_destino_estoque, dt_venda, dt_expedicao, dt_despacho, dt_carregamento, nf_numero, nf_carga, nf_natureza,
  nf_origem_nome_razaosocial, nf_origem_cpf_cnpj, nf_origem_cidade, nf_origem_estado, nf_origemo_pais,
  nf_destino_nome_razaosocial, nf_destino_cpf_cnpj, nf_destino_cidade, nf_destino_estado, nf_destino_pais,
  nf_dt_compra, nf_dt_emissao, nf_chave, nf_xml, nr_container, contra_marca, cnpj_distribuidor,
  razao_social_distribuidor, nr_pedido_matriz, id_integracao_movimentacao)
VALUES (1200, 1, '12345678000195', 'CD Norte', 5500, 6600, 'KG', 1500, '98765432000110', 'Cliente Sul',
  '2024-03-04 00:00:00.000', '2024-03-05 00:00:00.000', '2024-03-05 18:00:00.000', '2024-03-05 16:00:00.000',
  123456, 2, 5102, 'Industria', '12345678000195', 'Cuiabá', 'MT', 'Brasil', 'Cliente Sul', '98765432000110',
  'Porto Alegre', 'RS', 'Brasil', '2024-03-04 00:00:00.000', '2024-03-05 00:00:00.000', 'NFe3524',
  '<nfe><LF>  <x a="1">1</x><CR><LF></nfe>', 'CONT-1', 'CM-1', '11222333000181', 'Distribuidora', 5400, NULL);
INSERT INTO talvor_pec.tb_ap_movi_pedido (id_tb_ap_movi_pedido, id_tb_apuracao, qtde_total_pedido) VALUES (1201, 1, 12.5);
INSERT INTO talvor_pec.tb_ap_movi_pedido (id_tb_ap_movi_pedido, id_tb_apuracao, id_integracao_movimentacao) VALUES (1202, 1, 'MOV-1202');
INSERT INTO talvor_pec.tb_ap_movi_pedido (id_tb_ap_movi_pedido, id_tb_apuracao, id_integracao_movimentacao) VALUES (1203, 1, '  ');
INSERT INTO talvor_pec.tb_ap_movi_pedido (id_tb_ap_movi_pedido, id_tb_apuracao) VALUES (1210, 2);

INSERT INTO talvor_pec.tb_ap_movi_pedido_caixas (id_tb_ap_movi_pedido_caixas, id_tb_ap_movi_pedido, nr_op) VALUES (1301, 1200, 'OP-8');
INSERT INTO talvor_pec.tb_ap_movi_pedido_caixas (id_tb_ap_movi_pedido_caixas, id_tb_ap_movi_pedido, codigo_barras,
  sku_codigo_estoque, sku_descricao_estoque, sku_codigo_venda, sku_descricao_venda, sku_qtde_pecas, sku_tipo_produto,
  nr_op, nr_pedido_processados, codigo_palete_jumbo, dt_abate, tipo_unidade_abate, nr_unidade_abate, nr_lote_abate,
  codigo_palete, sku_gtin)
VALUES (1300, 1200, 'CB-1300', 'EST-1', 'Estoque 1', 'VEN-1', 'Venda 1', 6, 'CONGELADO', 'OP-9', 8001, 'PJ-9',
  '2024-03-03 00:00:00.000', 'SIF', '1234', 'L-10', 'PAL-9', '07891234567897');
INSERT INTO talvor_pec.tb_ap_movi_pedido_caixas (id_tb_ap_movi_pedido_caixas, id_tb_ap_movi_pedido, nr_op) VALUES (1302, 1202, 'OP-7');
