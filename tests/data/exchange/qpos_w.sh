#!/bin/sh
# A point-of-sale program that leaves the customer's sales where it is told
# (its fourth argument) and ends.
printf 'A;20240305101500;%s;700001;L1;0;;2\r\nB;ignored\r\n' "$1" > "$4"
