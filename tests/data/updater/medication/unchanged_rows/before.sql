INSERT INTO MEDICAMENTO (idMedicamento, Medicamento, Descripcion, PVP, Unidades, NIdMedicamento, SPD, Definido) VALUES (1, 'IGUAL', 'SIN CAMBIOS', 2.5, 30, '', 1, 1);
INSERT INTO MEDICAMENTO (idMedicamento, Medicamento, Descripcion, PVP, Unidades, NIdMedicamento, SPD, Definido) VALUES (2, 'PRECIO', 'NUEVO PRECIO', 2.75, 30, '', 1, 1);
INSERT INTO MEDICAMENTO (idMedicamento, Medicamento, Descripcion, PVP, Unidades, NIdMedicamento, SPD, Definido) VALUES (3, 'MARCA', 'AHORA SIN BLISTER', 1, 10, '', 1, 1);
INSERT INTO MEDICAMENTO (idMedicamento, Medicamento, Descripcion, PVP, Unidades, NIdMedicamento, IdMedAgru, SPD, Definido) VALUES (4, 'SIEMPRE', 'SE REESCRIBE', 1, 10, '', 'G1', 0, 1);
