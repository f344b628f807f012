INSERT INTO MEDICAMENTO (idMedicamento, Medicamento, Descripcion, PVP, Unidades, NIdMedicamento, SPD, Definido) VALUES (1, 'CASI IGUAL', 'SIN CAMBIOS', 2.5000000000000004, 30, '', 1, 1);
INSERT INTO MEDICODBAR (idMedicamento, gtin) VALUES (1, '8470000000001');
